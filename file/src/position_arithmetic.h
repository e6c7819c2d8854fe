// Signed 64-bit arithmetic for positions as two's-complement machines do it: products and sums wrap
// instead of being undefined, and a division by zero gives 0, so that no host-supplied target or
// degenerate file (no duration, no size) can fault a seek or a read.
#pragma once

#include <cstdint>

#include "common/position.h"
#include "wmf/wmsdk.h"

namespace zem::file {

inline LONGLONG WrappingAdd(LONGLONG a, LONGLONG b) noexcept {
    return static_cast<LONGLONG>(static_cast<uint64_t>(a) + static_cast<uint64_t>(b));
}
inline LONGLONG WrappingSubtract(LONGLONG a, LONGLONG b) noexcept {
    return static_cast<LONGLONG>(static_cast<uint64_t>(a) - static_cast<uint64_t>(b));
}
inline LONGLONG WrappingMultiply(LONGLONG a, LONGLONG b) noexcept {
    return static_cast<LONGLONG>(static_cast<uint64_t>(a) * static_cast<uint64_t>(b));
}
inline LONGLONG DivideOrZero(LONGLONG a, LONGLONG b) noexcept {
    if (b == 0) return 0;
    if (b == -1) return WrappingSubtract(0, a);
    return a / b;
}
// a / b in double arithmetic, truncated toward zero; 0 when b is 0.
inline LONGLONG DivideAsDoubleOrZero(double a, double b) noexcept {
    if (b == 0.0) return 0;
    return TruncateToLongLong(a / b);
}

// Milliseconds to the runtime's 100-nanosecond units.
inline QWORD RuntimeTimeFromMs(LONGLONG ms) noexcept { return static_cast<QWORD>(WrappingMultiply(ms, 10000)); }

}  // namespace zem::file
