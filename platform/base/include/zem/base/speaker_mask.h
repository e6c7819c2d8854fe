// Speaker bits of the wave-format channel mask and the default layouts. Channel i
// of a frame belongs to the i-th set bit, counting from bit 0.
#pragma once

#include <cstdint>

namespace zem::base {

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

// The layouts the component states for a mask that does not fit its channel count:
// mono front left, 3 channels the front pair and low frequency, 7 channels 5.0 and
// the side pair. 0 outside 1 to 8 channels.
uint32_t componentChannelMask(unsigned channels);

// The media runtime's layouts for a stream that states no mask (or one that does not
// fit), as the reader folds and the writer labels it: mono front centre, 3 channels
// the front three, 7 channels 5.1 and back centre. 0 outside 1 to 8 channels.
uint32_t runtimeChannelMask(unsigned channels);

// The speaker bits (0 to 17) a mask sets.
unsigned speakerCount(uint32_t mask);

}  // namespace zem::base
