/*
 * Picks a default speaker mask by channel count from two tables that differ at 1, 3 and 7
 * channels, and counts the speakers in a mask. A count above 8 gives 0, as 0 channels does.
 */
#include "zem/base/speaker_mask.h"

#include <array>
#include <bit>

namespace zem::base {
namespace {

constexpr uint32_t kFrontPair = FrontLeft | FrontRight;
constexpr uint32_t kQuad = kFrontPair | BackLeft | BackRight;
constexpr uint32_t k50 = kQuad | FrontCenter;
constexpr uint32_t k51 = k50 | LowFrequency;

// Entry n needs n speaker bits, because the index is the channel count.
constexpr std::array<uint32_t, 9> kComponentMasks = {
    0, FrontLeft, kFrontPair, kFrontPair | LowFrequency, kQuad, k50, k51, k50 | SideLeft | SideRight,
    k51 | SideLeft | SideRight,
};

constexpr std::array<uint32_t, 9> kRuntimeMasks = {
    0, FrontCenter, kFrontPair, kFrontPair | FrontCenter, kQuad, k50, k51, k51 | BackCenter,
    k51 | SideLeft | SideRight,
};

}  // namespace

uint32_t componentChannelMask(unsigned channels) {
    return channels < kComponentMasks.size() ? kComponentMasks[channels] : 0;
}

uint32_t runtimeChannelMask(unsigned channels) { return channels < kRuntimeMasks.size() ? kRuntimeMasks[channels] : 0; }

// Bits outside the speaker positions don't count.
unsigned speakerCount(uint32_t mask) { return static_cast<unsigned>(std::popcount(mask & kSpeakerPositionBits)); }

}  // namespace zem::base
