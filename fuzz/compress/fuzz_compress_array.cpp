// Audio arrays from outside, through the converter class's ConvertArray. The
// first four bytes choose the target, the mode, settings and how the array is
// handed over; the rest is the array. It is converted twice and the stream is
// then ended with the array's own header. Every S_OK must come with a
// well-formed array in the target format, every failure with none, and an
// array the engine cannot read must never be answered with S_OK.
#include <array>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <span>
#include <vector>

#include "atl/atl.h"
#include "audio_compress3.h"
#include "convert/audio_array.h"

using zem::compress::CZemAudioCompress3;

namespace {

constexpr std::array<LONG, 6> kRates = {8000, 22050, 44100, 48000, 96000, 192000};
constexpr std::array<LONG, 4> kBits = {8, 16, 24, 32};
constexpr size_t kControlBytes = 4;

SAFEARRAY* ByteVector(std::span<const uint8_t> bytes, LONG lowerBound) {
    SAFEARRAY* array = SafeArrayCreateVector(VT_UI1, lowerBound, static_cast<ULONG>(bytes.size()));
    if (!array) std::abort();
    if (!bytes.empty()) {
        void* data = nullptr;
        if (FAILED(SafeArrayAccessData(array, &data))) std::abort();
        std::memcpy(data, bytes.data(), bytes.size());
        SafeArrayUnaccessData(array);
    }
    return array;
}

void Check(IZemAudioCompress3* converter, std::span<const uint8_t> bytes, LONG lowerBound) {
    zem::atl::SafeArrayPtr source(ByteVector(bytes, lowerBound));
    SAFEARRAY* in = source.get();
    SAFEARRAY* out = reinterpret_cast<SAFEARRAY*>(0x1);
    const HRESULT hr = converter->ConvertArray(&in, &out);
    if (in != source.get()) std::abort();
    const bool readable = zem::convert::parseAudioArray(bytes).error == zem::convert::ConvertError::None;
    if (FAILED(hr)) {
        if (out != nullptr) std::abort();
        return;
    }
    if (hr != S_OK || !out || !readable) std::abort();
    zem::atl::SafeArrayPtr result(out);
    LONG lower = -1;
    if (SafeArrayGetDim(out) != 1 || FAILED(SafeArrayGetLBound(out, 1, &lower)) || lower != 0) std::abort();
    zem::atl::SafeArrayDataLock lock;
    if (FAILED(lock.Acquire(out))) std::abort();
    if (zem::convert::parseAudioArray(lock.bytes()).error != zem::convert::ConvertError::None) std::abort();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size < kControlBytes) return 0;
    const std::span<const uint8_t> control(data, kControlBytes);
    const std::span<const uint8_t> array(data + kControlBytes, size - kControlBytes);

    zem::atl::ComObject<CZemAudioCompress3>* object = nullptr;
    if (FAILED(zem::atl::CreateDirect(&object))) std::abort();
    zem::atl::ComPtr<IZemAudioCompress3> converter(static_cast<IZemAudioCompress3*>(object));

    const LONG mask = (control[3] & 0x80) ? 0x3F : 0;
    if (converter->SetTargetFormat(kRates[control[0] % kRates.size()], 1 + control[1] % 8,
                                   kBits[control[2] % kBits.size()], mask) != S_OK)
        std::abort();
    converter->SetConversionMode((control[3] & 1) ? 10 : 20);
    if (control[3] & 2) {
        VARIANT gain;
        VariantInit(&gain);
        gain.vt = VT_R8;
        gain.dblVal = 12.0;
        zem::atl::Bstr gainName(u"ChannelsConfigDbGain");
        converter->SetConverterParam(gainName.get(), gain);
        VARIANT on;
        VariantInit(&on);
        on.vt = VT_BOOL;
        on.boolVal = VARIANT_TRUE;
        zem::atl::Bstr switchName(u"ChannelsConfigDbGainEnabled");
        converter->SetConverterParam(switchName.get(), on);
    }
    if (control[3] & 4) {
        VARIANT fast;
        VariantInit(&fast);
        fast.vt = VT_BOOL;
        fast.boolVal = VARIANT_FALSE;
        zem::atl::Bstr name(u"HighQualityResampling");
        converter->SetConverterParam(name.get(), fast);
    }
    const LONG lowerBound = (control[3] & 8) ? 1 : 0;

    Check(converter.get(), array, lowerBound);
    Check(converter.get(), array, lowerBound);
    // The array's own header alone: in a stream, what ends it.
    if (array.size() >= zem::convert::kWaveFormatExSize) {
        const size_t header = zem::convert::kWaveFormatExSize + (array[16] | static_cast<size_t>(array[17]) << 8);
        Check(converter.get(), array.first(std::min(header, array.size())), lowerBound);
    }
    return 0;
}
