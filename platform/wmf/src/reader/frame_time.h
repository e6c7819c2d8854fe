// Frames and runtime times (100-ns units) of a decoded stream, converted without overflow.
#pragma once

#include <cstdint>

#include "wmf/wmsdk.h"

namespace zem::wmf {

inline constexpr int64_t kTicksPerSecond = 10'000'000;

// Frame index of a time: floor(time * rate / 10^7), without overflow for any QWORD time. In
// 64-bit arithmetic (32-bit targets have no wider type): with time = q * 10^7 + r, the frame is
// q * rate + floor(r * rate / 10^7), and r * rate stays below 2^56.
inline int64_t frameAt(uint64_t time100ns, uint32_t rate) {
    constexpr uint64_t ticks = kTicksPerSecond;
    const uint64_t whole = time100ns / ticks, rest = time100ns % ticks;
    if (rate != 0 && whole > static_cast<uint64_t>(INT64_MAX) / rate) return INT64_MAX;
    const uint64_t frame = whole * rate + rest * rate / ticks;
    return frame > static_cast<uint64_t>(INT64_MAX) ? INT64_MAX : static_cast<int64_t>(frame);
}

// The time of a frame: floor(frame * 10^7 / rate), kept to 64 bits. With frame = q * rate + r,
// that is q * 10^7 + floor(r * 10^7 / rate), and r * 10^7 stays below 2^56.
inline QWORD timeOfFrame(int64_t frame, uint32_t rate) {
    constexpr uint64_t ticks = kTicksPerSecond;
    const uint64_t f = static_cast<uint64_t>(frame);
    return static_cast<QWORD>(f / rate * ticks + f % rate * ticks / rate);
}

}  // namespace zem::wmf
