// What SetConversionMode selects. The writer side of the component sets 20 and
// then converts block after block, so streaming is also what a new object does.
#pragma once

#include "ole/types.h"

namespace zem::compress {

enum ConversionMode : LONG {
    // Each array is converted on its own: the resampler starts afresh and is
    // drained into that array's result, so the result holds the whole array.
    kConversionModeSingleArray = 10,
    // Arrays in one input format continue one another: the resampler's state
    // carries across them, so a signal cut into blocks converts as one piece.
    // What the resampler still holds when the input format changes comes in
    // front of the next result.
    kConversionModeStream = 20,
};

inline constexpr bool IsKnownConversionMode(LONG mode) noexcept {
    return mode == kConversionModeSingleArray || mode == kConversionModeStream;
}

}  // namespace zem::compress
