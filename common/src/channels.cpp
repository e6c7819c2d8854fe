/*
 * Picks the speaker mask that goes with a channel count.
 */
#include "common/channels.h"

#include <bit>

#include "zem/base/speaker_mask.h"

namespace zem {

namespace {

constexpr ULONG kNamedSpeakerBits = zem::base::kSpeakerPositionBits;  // bits 0..17

}  // namespace

ULONG DefaultChannelsMask(LONG channels) {
    return channels < 1 ? 0 : zem::base::componentChannelMask(static_cast<unsigned>(channels));
}

ULONG NormalizeChannelsMask(LONG channels, ULONG mask) {
    // Mask 0x3F has six speaker bits, so with 2 channels it gives way to the default.
    if (mask != 0 && std::popcount(mask & kNamedSpeakerBits) == channels) return mask;
    if (const ULONG fallback = DefaultChannelsMask(channels); fallback != 0) return fallback;
    // Without a default, even a mismatched mask stays.
    return mask;
}

}  // namespace zem
