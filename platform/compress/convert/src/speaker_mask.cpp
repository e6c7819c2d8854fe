/*
 * Settles which speakers a channel count stands for, keeping a given mask only if it names exactly
 * that many.
 */
#include "convert/speaker_mask.h"

namespace zem::convert {

uint32_t defaultChannelMask(unsigned channels) noexcept {
    return channels == 1 ? FrontCenter : base::componentChannelMask(channels);
}

uint32_t normaliseChannelMask(unsigned channels, uint32_t mask) noexcept {
    if (mask != 0 && speakerCount(mask) == channels) return mask;
    return defaultChannelMask(channels);
}

}  // namespace zem::convert
