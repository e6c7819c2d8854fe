#include "common/channels.h"

#include <bit>

namespace zem {

namespace {

constexpr ULONG kDefaultMasks[] = {
    0x1,    // 1: front left
    0x3,    // 2: front left, front right
    0xB,    // 3: + low frequency
    0x33,   // 4: front pair, back pair
    0x37,   // 5: front pair, front centre, back pair
    0x3F,   // 6: 5.1
    0x637,  // 7: 5.0 + side pair
    0x63F,  // 8: 7.1
};

constexpr ULONG kNamedSpeakerBits = 0x3FFFF;  // bits 0..17

}  // namespace

ULONG DefaultChannelsMask(LONG channels) {
    if (channels < 1 || channels > 8) return 0;
    return kDefaultMasks[channels - 1];
}

ULONG NormalizeChannelsMask(LONG channels, ULONG mask) {
    if (mask != 0 && std::popcount(mask & kNamedSpeakerBits) == channels) return mask;
    if (channels >= 1 && channels <= 8) return kDefaultMasks[channels - 1];
    return mask;
}

}  // namespace zem
