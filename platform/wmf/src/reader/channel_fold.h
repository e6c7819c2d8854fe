// Folds multichannel PCM down to stereo for callers that did not ask for
// discrete output: each speaker goes to the side it stands on, centre and
// rear speakers at -3 dB, the low-frequency channel left out, and each side
// scaled so that it cannot clip.
#pragma once

#include <cstdint>
#include <span>
#include <vector>

#include "zem/base/uninitialised_allocator.h"

namespace zem::wmf {

class ChannelFold {
public:
    // `mask` names the speakers of the interleaved channels in mask-bit order;
    // one that does not fit the channel count is taken as the usual layout.
    ChannelFold(uint16_t channels, uint32_t mask, uint16_t bitsPerSample);

    // Whole frames of `channels` channels in, stereo frames of the same sample size out.
    void fold(std::span<const uint8_t> in, zem::base::UninitialisedBytes& out) const;

private:
    uint16_t channels_;
    uint16_t bytesPerSample_;
    std::vector<float> left_;   // weight of each input channel
    std::vector<float> right_;
};

}  // namespace zem::wmf
