#pragma once

#include <cstdint>

#include "zem/base/speaker_mask.h"

namespace zem::convert {

// Speaker bits of the wave-format channel mask. Channel i of a frame belongs
// to the i-th set bit, counting from bit 0.
using enum base::Speaker;
using base::kSpeakerPositionBits;
using base::kSpeakerPositions;
using base::speakerCount;

// Mono is front centre: that is where a single channel sounds from, and it is
// what a down-mix treats it as; the converter is a component of its own and
// keeps that. Two to eight channels are the component's layouts.
uint32_t defaultChannelMask(unsigned channels) noexcept;

// A mask whose speaker bits (0..17) number exactly `channels` is kept as it
// is; any other (including 0, "no assignment") becomes the default mask.
uint32_t normaliseChannelMask(unsigned channels, uint32_t mask) noexcept;

}  // namespace zem::convert
