// Frames and runtime times (100-ns units) of a decoded stream, converted without overflow.
#pragma once

#include <cstdint>

#include "wmf/wmsdk.h"

namespace zem::wmf {

inline constexpr int64_t kTicksPerSecond = 10'000'000;

// Frame index of a time: floor(time * rate / 10^7), without overflow for any QWORD time.
inline int64_t frameAt(uint64_t time100ns, uint32_t rate) {
    const unsigned __int128 product = static_cast<unsigned __int128>(time100ns) * rate;
    const unsigned __int128 frame = product / kTicksPerSecond;
    return frame > static_cast<unsigned __int128>(INT64_MAX) ? INT64_MAX : static_cast<int64_t>(frame);
}

inline QWORD timeOfFrame(int64_t frame, uint32_t rate) {
    return static_cast<QWORD>(static_cast<unsigned __int128>(frame) * kTicksPerSecond / rate);
}

}  // namespace zem::wmf
