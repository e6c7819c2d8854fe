/*
 * Finds a speaker mask that agrees with a channel count, keeping the caller's mask where it fits
 * and otherwise falling back to a default layout.
 */
#include "convert/speaker_mask.h"

#include <array>
#include <bit>

namespace zem::convert {

namespace {
// Indexed by channel count, so entry n names exactly n speakers: entry 6 is 5.1.
constexpr std::array<uint32_t, 9> kDefaultMasks = {
    0,
    FrontCenter,
    FrontLeft | FrontRight,
    FrontLeft | FrontRight | LowFrequency,
    FrontLeft | FrontRight | BackLeft | BackRight,
    FrontLeft | FrontRight | FrontCenter | BackLeft | BackRight,
    FrontLeft | FrontRight | FrontCenter | LowFrequency | BackLeft | BackRight,
    FrontLeft | FrontRight | FrontCenter | BackLeft | BackRight | SideLeft | SideRight,
    FrontLeft | FrontRight | FrontCenter | LowFrequency | BackLeft | BackRight | SideLeft | SideRight,
};
}  // namespace

// Counts beyond the table give 0, a mask that names no speakers.
uint32_t defaultChannelMask(unsigned channels) noexcept {
    return channels < kDefaultMasks.size() ? kDefaultMasks[channels] : 0;
}

// Bits outside the speaker positions are not counted.
unsigned speakerCount(uint32_t mask) noexcept {
    return static_cast<unsigned>(std::popcount(mask & kSpeakerPositionBits));
}

uint32_t normaliseChannelMask(unsigned channels, uint32_t mask) noexcept {
    // A mask naming six speakers for 2 channels is replaced by front left and right.
    if (mask != 0 && speakerCount(mask) == channels) return mask;
    return defaultChannelMask(channels);
}

}  // namespace zem::convert
