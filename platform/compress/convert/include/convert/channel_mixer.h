#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

namespace zem::convert {

// A gain matrix from the channels of one speaker layout to those of another.
//
// Channels present on both sides pass at unity. A channel the output lacks
// is folded into the nearest speakers it has, at -3 dB (0.7071) for a fold
// into one side of a pair or into a neighbour, -6 dB (0.5) where the sound is
// shared by a pair further away:
//   FC       -> FL, FR  at 0.7071 each
//   BL / BR  -> SL / SR at 1, else FL / FR at 0.7071
//   SL / SR  -> BL / BR at 1, else FL / FR at 0.7071
//   BC       -> BL+BR or SL+SR at 0.7071 each, else FL+FR at 0.5 each
//   FLC/FRC  -> FL / FR at 1, else FC at 1
//   FL / FR  -> FC at 0.7071 (an output with a centre but no pair)
//   top speakers fold to the speaker below them at 0.7071
//   LFE      -> dropped (its content is below what full-range channels need)
// So 5.1 to stereo is L = FL + 0.7071 FC + 0.7071 BL, R = FR + 0.7071 FC +
// 0.7071 BR. Down-mixes are not normalised: full-scale material can exceed
// full scale and is clipped when requantised, as a mixing desk would.
//
// A single channel is mono and stands apart from its mask: up-mixed it feeds
// the front centre where there is one, else FL and FR both at unity (a mono
// programme on two speakers keeps its level). A mono output is the mean of
// the stereo down-mix, (L + R) / 2.
//
// Speakers the output cannot take (none of the folds apply) fall silent; up-
// mixing adds no synthesised channels, the new speakers stay silent.
class ChannelMixer {
public:
    ChannelMixer() = default;
    // `byPosition` maps channel i to channel i, whatever the masks say.
    ChannelMixer(unsigned inputChannels, uint32_t inputMask, unsigned outputChannels, uint32_t outputMask,
                 double gain, bool byPosition);

    unsigned inputChannels() const noexcept { return inputs_; }
    unsigned outputChannels() const noexcept { return outputs_; }
    double coefficient(unsigned output, unsigned input) const noexcept { return matrix_[output * inputs_ + input]; }
    bool isIdentity() const noexcept;

    // `frames` interleaved input frames to as many interleaved output frames.
    template <class Sample>
    void mix(const Sample* in, size_t frames, Sample* out) const noexcept;

private:
    unsigned inputs_ = 0;
    unsigned outputs_ = 0;
    std::vector<double> matrix_;  // outputs_ rows of inputs_ gains
};

}  // namespace zem::convert
