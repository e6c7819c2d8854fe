// SeekFile, SeekFileToMs and SeekFileToSample: each turns its target into a start time in whole
// milliseconds for the reader, drops the carried-over frames and keeps the position of its own unit.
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
    UpdatePositionFromSamples();
    return S_OK;
} ZEM_CATCH_RETURN()
