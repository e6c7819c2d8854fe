#pragma once

#include <cstdint>

namespace zem::convert {

// Speaker bits of the wave-format channel mask. Channel i of a frame belongs
// to the i-th set bit, counting from bit 0.
enum Speaker : uint32_t {
    FrontLeft = 0x1,
    FrontRight = 0x2,
    FrontCenter = 0x4,
    LowFrequency = 0x8,
    BackLeft = 0x10,
    BackRight = 0x20,
    FrontLeftOfCenter = 0x40,
    FrontRightOfCenter = 0x80,
    BackCenter = 0x100,
    SideLeft = 0x200,
    SideRight = 0x400,
    TopCenter = 0x800,
    TopFrontLeft = 0x1000,
    TopFrontCenter = 0x2000,
    TopFrontRight = 0x4000,
    TopBackLeft = 0x8000,
    TopBackCenter = 0x10000,
    TopBackRight = 0x20000,
};

inline constexpr unsigned kSpeakerPositions = 18;
inline constexpr uint32_t kSpeakerPositionBits = (1u << kSpeakerPositions) - 1;

// Mono is front centre: that is where a single channel sounds from, and it is
// what a down-mix treats it as. Two to eight channels follow the layouts the
// rest of the system uses (7 channels: 5.1 without LFE plus the side pair).
uint32_t defaultChannelMask(unsigned channels) noexcept;

// A mask whose speaker bits (0..17) number exactly `channels` is kept as it
// is; any other (including 0, "no assignment") becomes the default mask.
uint32_t normaliseChannelMask(unsigned channels, uint32_t mask) noexcept;

unsigned speakerCount(uint32_t mask) noexcept;

}  // namespace zem::convert
