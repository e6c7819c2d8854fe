// The arithmetic of a live broadcast: how much audio the host has delivered, the time stamp of
// the next array, the frames an array carries, and whether the host is asked for more.
#pragma once

#include "wmf/wmsdk.h"

namespace zem::broadcast {

// Milliseconds between two audio requests.
inline constexpr DWORD kTimerIntervalMs = 50;
// Delivered audio may run this far ahead of the writer clock before the requests pause.
inline constexpr LONGLONG kMaxLeadMs = 10000;
inline constexpr DWORD kMaxListeners = 50;
inline constexpr LONG kConversionMode = 20;
inline constexpr QWORD kUnitsPerMs = 10000;  // writer times are in 100 ns
// The most audio the broadcast holds ahead of the writer clock: the network sink keeps a minute
// of stream beyond its clock, less a second for the codec's frames past the input and for the
// two clocks' starts. An array that would reach further is refused before anything of it is used.
inline constexpr LONGLONG kMaxBufferedMs = 59000;

// Sent time of `frames` sample frames at `rate` Hz in whole milliseconds (truncated); 0 without a rate.
constexpr LONGLONG SentMilliseconds(LONGLONG frames, LONG rate) {
    return rate > 0 ? frames * 1000 / rate : 0;
}

// Stamp of the array that follows `frames` already written: a whole number of milliseconds in 100 ns.
constexpr LONGLONG SampleTime(LONGLONG frames, LONG rate) {
    return SentMilliseconds(frames, rate) * static_cast<LONGLONG>(kUnitsPerMs);
}

// Frames in `dataBytes` of PCM, each division truncating; 0 for a format without frames.
constexpr LONG FramesInData(LONG dataBytes, LONG channels, LONG bitsPerSample) {
    const LONG bytesPerSample = bitsPerSample / 8;
    if (channels <= 0 || bytesPerSample <= 0) return 0;
    return dataBytes / channels / bytesPerSample;
}

// Milliseconds of `dataBytes` of PCM in the array's own format (rounded up); 0 for a format without frames.
constexpr LONGLONG ArrayMilliseconds(size_t dataBytes, LONG channels, LONG bitsPerSample, LONG rate) {
    const LONGLONG frameBytes = static_cast<LONGLONG>(channels) * (bitsPerSample / 8);
    if (frameBytes <= 0 || rate <= 0) return 0;
    const auto frames = static_cast<LONGLONG>(dataBytes) / frameBytes;
    return (frames * 1000 + rate - 1) / rate;
}

// Whether an array of `arrayMs` after `sentMs` already delivered stays within what the broadcast buffers.
constexpr bool FitsBuffer(LONGLONG sentMs, LONGLONG arrayMs, QWORD writerTime) {
    return sentMs + arrayMs - static_cast<LONGLONG>(writerTime / kUnitsPerMs) <= kMaxBufferedMs;
}

// The host is asked for audio while what it delivered reaches no more than the lead beyond the clock.
constexpr bool WantsMoreAudio(LONGLONG sentMs, QWORD writerTime) {
    return sentMs <= static_cast<LONGLONG>(writerTime / kUnitsPerMs) + kMaxLeadMs;
}

}  // namespace zem::broadcast
