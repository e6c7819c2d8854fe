/*
 * Puts the COM interface over the conversion engine, turning its errors into HRESULTs with error
 * objects. ConvertArray checks and locks the caller's array, Convert does the work according to
 * the active mode, and the result is copied into a new array. In stream mode the engine keeps its
 * state between calls until an array without frames flushes it; in single-array mode every call
 * starts fresh and includes its own tail.
 */
#include "audio_compress3.h"

#include <cstring>
#include <string_view>

#include "compress_errors.h"
#include "convert/audio_array.h"
#include "atl/hresult_propagation.h"

namespace zem::compress {

namespace {

bool IsConversionModeName(BSTR name) {
    return name && OleStringView(name, SysStringLen(name)) == kConversionModeSetting;
}

// Audio arrays are one-dimensional arrays of bytes; anything else is refused
// before its data are touched.
HRESULT CheckByteVector(SAFEARRAY* array) {
    if (!array) return ReportFailure(E_INVALIDARG, "No audio array.");
    if (SafeArrayGetDim(array) != 1 || SafeArrayGetElemsize(array) != 1)
        return ReportFailure(E_INVALIDARG, "An audio array is a one-dimensional array of bytes.");
    VARTYPE type = VT_EMPTY;
    // An array that cannot tell its element type passes on dimension and element size alone.
    // Signed bytes are accepted because only the bit patterns are read.
    if (SUCCEEDED(SafeArrayGetVartype(array, &type)) && type != VT_UI1 && type != VT_I1)
        return ReportFailure(DISP_E_TYPEMISMATCH, "An audio array is a one-dimensional array of bytes.");
    return S_OK;
}

std::span<const uint8_t> PcmOf(std::span<const uint8_t> array) {
    if (array.size() < convert::kWaveFormatExSize) return {};
    // The extension size is stored little-endian in bytes 16 and 17. With an extension of 22
    // bytes, the samples begin at 18 + 22 = 40. A header that claims more than the array holds
    // yields an empty span.
    const size_t cbSize = array[16] | static_cast<size_t>(array[17]) << 8;
    const size_t header = convert::kWaveFormatExSize + cbSize;
    return header <= array.size() ? array.subspan(header) : std::span<const uint8_t>{};
}

}  // namespace

HRESULT CZemAudioCompress3::SetConversionMode(LONG mode) try {
    // Remembered even when unknown, so GetConverterParam returns what was given. An unknown mode
    // still succeeds and leaves the active one running.
    requestedMode_ = mode;
    if (!IsKnownConversionMode(mode) || mode == activeMode_) return S_OK;
    // A half-converted stream belongs to the way it was begun.
    engine_.reset();
    activeMode_ = mode;
    return S_OK;
} ZEM_CATCH_RETURN()

HRESULT CZemAudioCompress3::SetTargetFormat(LONG sampleRate, LONG channels, LONG sampleSize, LONG channelsMask) try {
    const convert::ConvertError error =
        engine_.setTargetFormat({sampleRate, channels, sampleSize, static_cast<uint32_t>(channelsMask)});
    return error == convert::ConvertError::None ? S_OK : ReportConvertError(error);
} ZEM_CATCH_RETURN()

HRESULT CZemAudioCompress3::SetConverterParam(BSTR name, VARIANT value) try {
    if (IsConversionModeName(name)) {
        // Converting into a separate variant leaves the caller's value untouched and lets numeric
        // strings through.
        atl::Variant mode;
        if (FAILED(VariantChangeType(mode.get(), &value, 0, VT_I4)))
            return ReportFailure(DISP_E_TYPEMISMATCH, "The conversion mode is a number.");
        return SetConversionMode(mode->lVal);
    }
    return settings_.Set(engine_, name, value);
} ZEM_CATCH_RETURN()

HRESULT CZemAudioCompress3::GetConverterParam(BSTR name, VARIANT* value) try {
    if (value && IsConversionModeName(name)) {
        VariantInit(value);
        value->vt = VT_I4;
        value->lVal = requestedMode_;
        return S_OK;
    }
    return settings_.Get(name, value);
} ZEM_CATCH_RETURN()

HRESULT CZemAudioCompress3::Convert(std::span<const uint8_t> input, std::vector<uint8_t>& output) {
    const auto parsed = convert::parseAudioArray(input);
    // Parsing comes before any change to the engine, so a malformed array leaves a running stream
    // as it was.
    if (parsed.error != convert::ConvertError::None) return ReportConvertError(parsed.error);
    // Clears what an earlier call that failed midway may have left behind.
    if (activeMode_ == kConversionModeSingleArray) engine_.reset();
    // In a stream, an array without frames marks its end: its result is what
    // the resampler still holds, so that nothing of the signal stays behind.
    const bool endsStream = activeMode_ == kConversionModeStream && parsed.array.frameCount() == 0;
    convert::ConvertResult converted = endsStream ? engine_.flush() : engine_.convert(input);
    if (converted.error != convert::ConvertError::None) return ReportConvertError(converted.error);
    if (activeMode_ == kConversionModeSingleArray) {
        convert::ConvertResult tail = engine_.flush();
        if (tail.error != convert::ConvertError::None) return ReportConvertError(tail.error);
        // The flushed tail brings its own header, which must not end up among the samples. The
        // first header needs no change, as this wave format header records no data length.
        const auto tailPcm = PcmOf(tail.array);
        converted.array.insert(converted.array.end(), tailPcm.begin(), tailPcm.end());
    }
    // An array that was already in the target format goes back as it came,
    // header included, so that the caller sees the header it wrote.
    const auto inputPcm = parsed.array.pcm;
    const auto outputPcm = PcmOf(converted.array);
    const auto& target = engine_.targetFormat();
    // Equal layout is not enough: a gain or delay alters the samples or their number, and then the
    // converted array is returned. The empty check keeps null pointers away from memcmp.
    if (target && parsed.array.format.sameLayout(*target) && inputPcm.size() == outputPcm.size() &&
        (inputPcm.empty() || std::memcmp(inputPcm.data(), outputPcm.data(), inputPcm.size()) == 0)) {
        output.assign(input.begin(), input.end());
        return S_OK;
    }
    output = std::move(converted.array);
    return S_OK;
}

HRESULT CZemAudioCompress3::ConvertArray(SAFEARRAY** source, SAFEARRAY** result) try {
    // Checked first because the result is cleared next, so that every later failure leaves the
    // caller with null rather than a stale pointer.
    if (!result) return ReportFailure(E_POINTER, "No place for the converted array.");
    *result = nullptr;
    if (!source) return ReportFailure(E_POINTER, "No audio array.");
    RETURN_IF_FAILED(CheckByteVector(*source));
    std::vector<uint8_t> output;
    {
        // The lock lasts just as long as the input bytes are read; output has its own memory and
        // outlives it.
        atl::SafeArrayDataLock lock;
        if (HRESULT hr = lock.Acquire(*source); FAILED(hr))
            return ReportFailure(hr, "The audio array's data cannot be read.");
        RETURN_IF_FAILED(Convert(lock.bytes(), output));
    }
    *result = atl::MakeByteVector(output).Detach();
    return S_OK;
} ZEM_CATCH_RETURN()

}  // namespace zem::compress
