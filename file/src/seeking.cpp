// SeekFile, SeekFileToMs and SeekFileToSample: each turns its target into a start time in whole
// milliseconds for the reader, drops the carried-over frames and keeps the position of its own unit.
#include <algorithm>

#include "common/position.h"
#include "file/audio_file_wma3.h"
#include "position_arithmetic.h"

using namespace zem::file;

namespace {

constexpr LONG kOriginCurrent = 1;
constexpr LONG kOriginEnd = 2;

}  // namespace

HRESULT CAudioFileWMA3::SeekFile(VARIANT Position, LONG Origin, VARIANT* CurrentPosition) try {
    if (!CurrentPosition) return E_POINTER;
    info_.WritePosition(0, CurrentPosition);
    // A file being written has no read position to move.
    if (status_ != kStatusReading) return S_OK;
    LONGLONG value = 0;
    RETURN_IF_FAILED(zem::ReadPositionArgument(Position, &value));

    LONGLONG target = value;
    if (Origin == kOriginCurrent) target = WrappingAdd(record_.Position, value);
    else if (Origin == kOriginEnd) target = WrappingSubtract(record_.Size, value);
    const LONGLONG startMs =
        DivideAsDoubleOrZero(static_cast<double>(target) * record_.Duration, static_cast<double>(record_.Size));
    if (FAILED(reader_->SetRange(RuntimeTimeFromMs(startMs), 0))) return S_OK;

    info_.WritePosition(target, CurrentPosition);
    record_.Position = target;
    DiscardCarryOver();
    return S_OK;
} ZEM_CATCH_RETURN()

HRESULT CAudioFileWMA3::SeekFileToMs(VARIANT Time, LONG Origin, VARIANT* CurrentTime) try {
    if (!CurrentTime) return E_POINTER;
    info_.WritePosition(0, CurrentTime);
    if (status_ != kStatusReading) return S_OK;
    LONGLONG value = 0;
    RETURN_IF_FAILED(zem::ReadPositionArgument(Time, &value));

    LONGLONG target = value;
    if (Origin == kOriginCurrent) target = WrappingAdd(timePosition_, value);
    else if (Origin == kOriginEnd) target = zem::TruncateToLongLong(record_.Duration - static_cast<double>(value));
    // A refused range still moves the time position: the host asked for that time.
    reader_->SetRange(RuntimeTimeFromMs(target), 0);

    info_.WritePosition(target, CurrentTime);
    timePosition_ = target;
    record_.Position =
        DivideAsDoubleOrZero(static_cast<double>(WrappingMultiply(record_.Size, target)), record_.Duration);
    DiscardCarryOver();
    return S_OK;
} ZEM_CATCH_RETURN()

HRESULT CAudioFileWMA3::SeekFileToSample(VARIANT Sample, LONG Origin, VARIANT* CurrentSample) try {
    if (!CurrentSample) return E_POINTER;
    info_.WritePosition(0, CurrentSample);
    if (status_ != kStatusReading) return S_OK;
    LONGLONG value = 0;
    RETURN_IF_FAILED(zem::ReadPositionArgument(Sample, &value));

    LONGLONG target = value;
    if (Origin == kOriginCurrent) target = WrappingAdd(samplePosition_, value);
    else if (Origin == kOriginEnd) target = WrappingSubtract(record_.Samples, value);
    const LONGLONG startMs = DivideOrZero(WrappingMultiply(target, 1000), record_.SampleRate);
    if (FAILED(reader_->SetRange(RuntimeTimeFromMs(startMs), 0))) return S_OK;

    info_.WritePosition(target, CurrentSample);
    samplePosition_ = target;
    DiscardCarryOver();
    RETURN_IF_FAILED(SkipToFrame(target));
    UpdatePositionFromSamples();
    return S_OK;
} ZEM_CATCH_RETURN()

namespace {

constexpr LONGLONG kRuntimeUnitsPerSecond = 10'000'000;

// The frame that begins at a runtime time: the reader stamps a frame with its start time rounded
// down to the runtime's unit, so the frame is the first one at or after the time.
LONGLONG FrameAtRuntimeTime(QWORD time, LONG rate) noexcept {
    const LONGLONG seconds = static_cast<LONGLONG>(time / kRuntimeUnitsPerSecond);
    const LONGLONG rest = static_cast<LONGLONG>(time % kRuntimeUnitsPerSecond) * rate;
    return WrappingAdd(WrappingMultiply(seconds, rate), (rest + kRuntimeUnitsPerSecond - 1) / kRuntimeUnitsPerSecond);
}

}  // namespace

HRESULT CAudioFileWMA3::SkipToFrame(LONGLONG target) {
    // The runtime starts at a whole millisecond, up to a millisecond of frames before the target; those
    // frames are read and dropped here, and what the sample holds from the target on waits in the
    // carry-over for the next ReadFile.
    const size_t frameBytes = static_cast<size_t>(record_.BlockAlign > 0 ? record_.BlockAlign : 0);
    if (frameBytes == 0 || record_.SampleRate <= 0) return S_OK;
    LONGLONG toSkip = -1;
    for (;;) {
        zem::atl::ComPtr<INSSBuffer> sample;
        QWORD sampleTime = 0, sampleDuration = 0;
        DWORD flags = 0, output = 0;
        WORD stream = 0;
        BYTE* pcm = nullptr;
        DWORD length = 0;
        // At the end or on a failing sample there is nothing to keep; the next ReadFile meets the same.
        if (FAILED(reader_->GetNextSample(readerStreamNumber_, sample.put(), &sampleTime, &sampleDuration, &flags,
                                          &output, &stream)) ||
            !sample || FAILED(sample->GetBufferAndLength(&pcm, &length)) || !pcm)
            return S_OK;
        if (toSkip < 0) toSkip = std::max<LONGLONG>(target - FrameAtRuntimeTime(sampleTime, record_.SampleRate), 0);
        const size_t frames = length / frameBytes;
        if (static_cast<ULONGLONG>(toSkip) >= frames) {
            toSkip -= static_cast<LONGLONG>(frames);
            if (toSkip == 0) return S_OK;
            continue;
        }
        const size_t skipped = static_cast<size_t>(toSkip);
        return carryOver_.Fill(pcm + skipped * frameBytes, frames - skipped, frameBytes) ? S_OK : E_OUTOFMEMORY;
    }
}
