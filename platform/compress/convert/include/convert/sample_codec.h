#pragma once

#include <cstddef>
#include <cstdint>
#include <span>
#include <vector>

#include "convert/audio_format.h"

namespace zem::convert {

// Samples are worked on as doubles, or as floats where the target has at most 16 bits, with
// full scale at +-1.0: integer input is divided by 2^(bits-1), so every 32-bit value survives
// the round trip through doubles.
// Float input that is not a number becomes silence and infinities the largest
// float, so that a filter never spreads them and the output clips them.
template <class Sample>
void decodeSamples(const AudioFormat& format, std::span<const uint8_t> pcm, Sample* out) noexcept;
// Integer PCM of `bitsPerSample` (8 unsigned, 16/24/32 signed), rounded to the
// nearest step and clipped to the range of the size, appended to `out`.
template <class Sample>
void encodeSamples(std::span<const Sample> samples, unsigned bitsPerSample, std::vector<uint8_t>& out);

}  // namespace zem::convert
