// SendAudioArray and CurrentTime: the host's PCM into the encoder, stamped by the frames
// already written, and the writer's clock; and _OnTimer, which asks the host for more.
#include <cstring>

#include "broadcast/audio_array.h"
#include "broadcast/audio_broadcast_service_wma3.h"
#include "broadcast/pacing.h"
#include "common/errors.h"

using zem::atl::ComPtr;
using zem::atl::SafeArrayDataLock;
using zem::atl::SafeArrayPtr;
namespace pacing = zem::broadcast;

namespace {

constexpr OLECHAR kMsgTooLongToBuffer[] =
    OLESTR("The audio array is longer than the broadcast can hold ahead of its clock (59 seconds); send it in parts.");
constexpr OLECHAR kMsgHeaderBeyondArray[] =
    OLESTR("The audio array's format header is longer than the array or than a format header may be.");

// An audio array's bytes: a one-dimensional array of bytes, its whole data held accessible.
struct AudioArrayView {
    SafeArrayDataLock lock;
    std::span<const uint8_t> bytes;
};

HRESULT ViewAudioArray(SAFEARRAY* array, AudioArrayView& view) {
    LONG lower = 0, upper = -1;
    if (!array || SafeArrayGetDim(array) != 1 || SafeArrayGetElemsize(array) != 1 ||
        FAILED(SafeArrayGetLBound(array, 1, &lower)) || FAILED(SafeArrayGetUBound(array, 1, &upper)))
        return E_FAIL;
    const int64_t n = int64_t{upper} - lower + 1;
    if (n < static_cast<int64_t>(sizeof(WAVEFORMATEX))) return E_FAIL;
    if (FAILED(view.lock.Acquire(array)) || view.lock.size_bytes() < static_cast<size_t>(n)) return E_FAIL;
    view.bytes = view.lock.bytes().first(static_cast<size_t>(n));
    return S_OK;
}

}  // namespace

HRESULT CAudioBroadcastServiceWMA3::SendAudioArray(SAFEARRAY** Array) try {
    if (status_ != kStatusBroadcasting) return ReportFailure(zem::ZEM_E_INVALID_OPERATION);
    AudioArrayView source;
    if (FAILED(ViewAudioArray(Array ? *Array : nullptr, source))) return ReportFailure(zem::ZEM_E_CODEC);

    // The header and its extension must lie inside the array and fit the header buffer, before
    // anything is copied.
    pacing::ArrayHeader given;
    if (pacing::ReadArrayHeader(source.bytes, kMaxFormatExtension, given) != pacing::ArrayHeaderResult::Ok)
        return ReportFailure(E_INVALIDARG, kMsgHeaderBeyondArray);

    // An array the stream cannot hold is refused before the converter or the writer sees any of
    // it, so that nothing of the broadcast changes and the next array is taken as usual.
    {
        const WAVEFORMATEX& wave = given.wave;
        const LONGLONG arrayMs = pacing::ArrayMilliseconds(given.data.size(), wave.nChannels, wave.wBitsPerSample,
                                                           static_cast<LONG>(wave.nSamplesPerSec));
        QWORD clock = 0;
        if (FAILED(writerAdvanced_->GetWriterTime(&clock))) return ReportFailure(zem::ZEM_E_CODEC);
        if (!pacing::FitsBuffer(pacing::SentMilliseconds(record_.Samples, record_.SampleRate), arrayMs, clock))
            return ReportFailure(E_INVALIDARG, kMsgTooLongToBuffer);
    }

    std::span<const uint8_t> data;
    SafeArrayPtr converted;
    AudioArrayView convertedView;
    // Plain PCM in the encoder's own format goes as it is; anything else through the converter.
    const WAVEFORMATEX& wave = given.wave;
    const bool asItIs = wave.wFormatTag == WAVE_FORMAT_PCM &&
                        static_cast<LONG>(wave.nSamplesPerSec) == record_.SampleRate &&
                        wave.nChannels == record_.Channels && wave.wBitsPerSample == record_.SampleSize;
    if (asItIs) {
        data = given.data;
    } else {
        // Audio the converter will not take never reaches the listeners: the host must hear of it.
        if (converter_->ConvertArray(Array, converted.put()) != S_OK || !converted ||
            FAILED(ViewAudioArray(converted.get(), convertedView)))
            return ReportFailure(zem::ZEM_E_CODEC);
        pacing::ArrayHeader result;
        if (pacing::ReadArrayHeader(convertedView.bytes, kMaxFormatExtension, result) != pacing::ArrayHeaderResult::Ok ||
            static_cast<LONG>(result.wave.nSamplesPerSec) != record_.SampleRate ||
            result.wave.nChannels != record_.Channels || result.wave.wBitsPerSample != record_.SampleSize)
            return ReportFailure(zem::ZEM_E_CODEC);
        data = result.data;
    }
    if (data.empty()) return S_OK;
    if (data.size() > 0x7FFFFFFF) return ReportFailure(zem::ZEM_E_CODEC);
    return WriteAudio(data.data(), static_cast<LONG>(data.size()));
} ZEM_CATCH_RETURN()

// One runtime sample of the whole frames of the data, stamped with the time of the audio already
// written. Bytes after the last whole frame belong to no frame and are left out.
HRESULT CAudioBroadcastServiceWMA3::WriteAudio(const BYTE* data, LONG dataLength) {
    // A format without whole samples cannot be counted in frames.
    if (record_.Channels <= 0 || record_.SampleSize < 8 || record_.SampleRate <= 0)
        return ReportFailure(zem::ZEM_E_CODEC);
    const LONG frames = pacing::FramesInData(dataLength, record_.Channels, record_.SampleSize);
    if (frames == 0) return S_OK;
    const auto size = static_cast<DWORD>(frames) * static_cast<DWORD>(record_.Channels) *
                      static_cast<DWORD>(record_.SampleSize / 8);
    ComPtr<INSSBuffer> sample;
    BYTE* bytes = nullptr;
    DWORD length = 0;
    if (FAILED(writer_->AllocateSample(size, sample.put())) || !sample ||
        FAILED(sample->GetBufferAndLength(&bytes, &length)) || length != size || !bytes)
        return ReportFailure(zem::ZEM_E_CODEC);
    std::memcpy(bytes, data, size);
    const LONGLONG sampleTime = pacing::SampleTime(record_.Samples, record_.SampleRate);
    if (FAILED(writer_->WriteSample(audioInputNumber_, static_cast<QWORD>(sampleTime), 0, sample.get())))
        return ReportFailure(zem::ZEM_E_CODEC);
    record_.Samples += frames;
    record_.Duration = static_cast<double>(pacing::SentMilliseconds(record_.Samples, record_.SampleRate));
    return S_OK;
}

HRESULT CAudioBroadcastServiceWMA3::get_CurrentTime(VARIANT* pVal) try {
    if (!pVal) return E_POINTER;
    QWORD time = 0;
    if (FAILED(writerAdvanced_->GetWriterTime(&time))) return ReportFailure(zem::ZEM_E_CODEC);
    info_.WritePosition(static_cast<LONGLONG>(time), pVal);
    return S_OK;
} ZEM_CATCH_RETURN()

HRESULT CAudioBroadcastServiceWMA3::_OnTimer() try {
    if (status_ != kStatusBroadcasting) return S_OK;
    QWORD time = 0;
    if (FAILED(writerAdvanced_->GetWriterTime(&time))) return ReportFailure(zem::ZEM_E_CODEC);
    if (pacing::WantsMoreAudio(pacing::SentMilliseconds(record_.Samples, record_.SampleRate), time))
        Fire_RequestOnLoadAudioArray();
    return S_OK;
} ZEM_CATCH_RETURN()
