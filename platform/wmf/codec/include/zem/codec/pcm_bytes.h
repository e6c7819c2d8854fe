// The bytes of decoded PCM, from the decoder to the reader's samples: a vector whose growth
// leaves the new bytes as the heap gives them, where std::vector<uint8_t> would zero them first.
// Whoever grows one writes every byte it adds (the decoder's conversion, the channel fold, a
// copy); otherwise it is std::vector<uint8_t>.
#pragma once

#include <cstdint>
#include <vector>

#include "zem/base/uninitialised_allocator.h"

namespace zem::codec {

using PcmBytes = std::vector<uint8_t, zem::base::UninitialisedAllocator<uint8_t>>;

}  // namespace zem::codec
