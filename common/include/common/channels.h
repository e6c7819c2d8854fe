#pragma once

#include "ole/ole.h"

namespace zem {

// A speaker mask that does not fit the channel count is replaced by the default mask for 1 to 8
// channels; one that fits (its bits 0..17 count the channels) is kept as it is, higher bits included.
ULONG NormalizeChannelsMask(LONG channels, ULONG mask);

// The default speaker mask for 1 to 8 channels; 0 for any other count.
ULONG DefaultChannelsMask(LONG channels);

}  // namespace zem
