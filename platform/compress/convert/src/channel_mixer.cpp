/*
 * Turns a pair of channel layouts into a gain matrix once, in the constructor, and then applies it
 * to interleaved frames in mix, which only reads it. The matrix holds one row per output channel
 * and one column per input channel. Four cases fill it: channel for channel, mono input, mono
 * output, and matching by speaker, where a speaker the output lacks is folded into others by a
 * rule table. The overall gain is multiplied in last, so isIdentity and mix both see the final
 * coefficients.
 */
#include "convert/channel_mixer.h"

#include <array>
#include <bit>
#include <initializer_list>

#include "convert/speaker_mask.h"

namespace zem::convert {

namespace {

constexpr double kMinus3dB = 0.70710678118654752440;
constexpr double kMinus6dB = 0.5;

struct Route {
    uint32_t speaker;
    double gain;
};

// One way to place a speaker the output lacks; usable only when the output
// has every speaker it names. Alternatives are tried in order.
struct Fold {
    std::array<Route, 2> routes;
    unsigned count;
};

struct FoldRule {
    uint32_t speaker;
    std::array<Fold, 3> folds;
    // Only the first count folds are real; the remaining array elements are zero-filled and must
    // not be tried.
    unsigned count;
};

constexpr Fold one(uint32_t s, double g) { return {{{{s, g}, {0, 0}}}, 1}; }
// Both speakers get the full g. At 0.7071 each the power is kept, as 0.7071² + 0.7071² = 1.
constexpr Fold pair(uint32_t a, uint32_t b, double g) { return {{{{a, g}, {b, g}}}, 2}; }

// Order within a rule is preference order. SideLeft going to plain stereo finds no BackLeft, so it
// lands in FrontLeft at 0.7071. A speaker without a rule is dropped when the output lacks it.
constexpr std::array<FoldRule, 17> kFoldRules = {{
    {FrontLeft, {one(FrontCenter, kMinus3dB)}, 1},
    {FrontRight, {one(FrontCenter, kMinus3dB)}, 1},
    {FrontCenter, {pair(FrontLeft, FrontRight, kMinus3dB)}, 1},
    {BackLeft, {one(SideLeft, 1.0), one(FrontLeft, kMinus3dB)}, 2},
    {BackRight, {one(SideRight, 1.0), one(FrontRight, kMinus3dB)}, 2},
    {FrontLeftOfCenter, {one(FrontLeft, 1.0), one(FrontCenter, 1.0)}, 2},
    {FrontRightOfCenter, {one(FrontRight, 1.0), one(FrontCenter, 1.0)}, 2},
    {BackCenter,
     {pair(BackLeft, BackRight, kMinus3dB), pair(SideLeft, SideRight, kMinus3dB),
      pair(FrontLeft, FrontRight, kMinus6dB)},
     3},
    {SideLeft, {one(BackLeft, 1.0), one(FrontLeft, kMinus3dB)}, 2},
    {SideRight, {one(BackRight, 1.0), one(FrontRight, kMinus3dB)}, 2},
    {TopCenter, {one(FrontCenter, kMinus3dB), pair(FrontLeft, FrontRight, kMinus6dB)}, 2},
    {TopFrontLeft, {one(FrontLeft, kMinus3dB)}, 1},
    {TopFrontRight, {one(FrontRight, kMinus3dB)}, 1},
    {TopFrontCenter, {one(FrontCenter, kMinus3dB), pair(FrontLeft, FrontRight, kMinus6dB)}, 2},
    {TopBackLeft, {one(BackLeft, kMinus3dB), one(SideLeft, kMinus3dB), one(FrontLeft, kMinus6dB)}, 3},
    {TopBackRight, {one(BackRight, kMinus3dB), one(SideRight, kMinus3dB), one(FrontRight, kMinus6dB)}, 3},
    {TopBackCenter,
     {one(BackCenter, kMinus3dB), pair(BackLeft, BackRight, kMinus6dB), pair(FrontLeft, FrontRight, kMinus6dB)},
     3},
}};

// Channel index of `speaker` in `mask`, or -1.
int channelOf(uint32_t mask, uint32_t speaker) noexcept {
    if ((mask & speaker) == 0) return -1;
    // Channels are stored in ascending bit order, so the index is the number of mask bits below
    // the speaker's. For mask 0b1011 and speaker 0b1000, 0b1011 & 0b0111 leaves two bits, giving
    // channel 2. The speaker must be a single bit.
    return std::popcount(mask & (speaker - 1));
}

class MatrixBuilder {
public:
    MatrixBuilder(unsigned inputs, unsigned outputs, std::vector<double>& matrix)
        : inputs_(inputs), matrix_(matrix) {
        matrix_.assign(static_cast<size_t>(inputs) * outputs, 0.0);
    }

    // Row-major by output, the same layout that mix walks; neither index is checked.
    void add(unsigned output, unsigned input, double gain) { matrix_[output * inputs_ + input] += gain; }

    // Multichannel to multichannel by speaker position.
    void bySpeakers(uint32_t inputMask, uint32_t outputMask) {
        // A mask may name no more speakers than its side has channels, since the indices from
        // channelOf go straight into the matrix. Input channels that no mask bit covers keep a
        // zero column and are not heard.
        for (unsigned bit = 0; bit < kSpeakerPositions; ++bit) {
            const uint32_t speaker = 1u << bit;
            const int input = channelOf(inputMask, speaker);
            if (input < 0) continue;
            if (const int output = channelOf(outputMask, speaker); output >= 0) {
                add(output, input, 1.0);
                continue;
            }
            fold(speaker, static_cast<unsigned>(input), outputMask);
        }
    }

private:
    void fold(uint32_t speaker, unsigned input, uint32_t outputMask) {
        for (const auto& rule : kFoldRules) {
            if (rule.speaker != speaker) continue;
            for (unsigned f = 0; f < rule.count; ++f) {
                const Fold& candidate = rule.folds[f];
                // A pair with just one of its speakers present is refused whole, so half of the
                // signal is never lost to a missing speaker.
                bool usable = true;
                for (unsigned r = 0; r < candidate.count; ++r)
                    usable = usable && channelOf(outputMask, candidate.routes[r].speaker) >= 0;
                if (!usable) continue;
                for (unsigned r = 0; r < candidate.count; ++r)
                    add(channelOf(outputMask, candidate.routes[r].speaker), input, candidate.routes[r].gain);
                // Stopping at the first usable fold keeps the speaker from being placed twice.
                // BackCenter with both back and side pairs available goes to the back pair alone.
                return;
            }
            return;
        }
    }

    unsigned inputs_;
    std::vector<double>& matrix_;
};

}  // namespace

ChannelMixer::ChannelMixer(unsigned inputChannels, uint32_t inputMask, unsigned outputChannels, uint32_t outputMask,
                           double gain, bool byPosition)
    : inputs_(inputChannels), outputs_(outputChannels) {
    MatrixBuilder builder(inputs_, outputs_, matrix_);
    inputMask &= kSpeakerPositionBits;
    outputMask &= kSpeakerPositionBits;
    if (byPosition) {
        // The masks play no part here. Surplus inputs are dropped and surplus outputs stay silent:
        // 6 to 2 keeps channels 0 and 1.
        for (unsigned c = 0; c < inputs_ && c < outputs_; ++c) builder.add(c, c, 1.0);
    } else if (inputs_ == 1 && outputs_ == 1) {
        builder.add(0, 0, 1.0);
    } else if (inputs_ == 1) {
        const int centre = channelOf(outputMask, FrontCenter);
        const int left = channelOf(outputMask, FrontLeft);
        const int right = channelOf(outputMask, FrontRight);
        if (centre >= 0) {
            builder.add(centre, 0, 1.0);
        } else if (left >= 0 && right >= 0) {
            // Both sides carry the mono signal at full level, unlike the 0.7071 that the rule
            // table gives a FrontCenter channel within a multichannel input.
            builder.add(left, 0, 1.0);
            builder.add(right, 0, 1.0);
        } else {
            // No front speakers at all: every speaker carries the programme.
            for (unsigned c = 0; c < outputs_; ++c) builder.add(c, 0, 1.0);
        }
    } else if (outputs_ == 1) {
        // A mono output is reached through a temporary stereo matrix, row 0 left and row 1 right,
        // whose halves are averaged. FrontLeft ends at 0.5 * (1 + 0) = 0.5, FrontCenter at 0.5 *
        // (0.7071 + 0.7071) = 0.7071. The output mask is not consulted.
        std::vector<double> stereo;
        MatrixBuilder toStereo(inputs_, 2, stereo);
        toStereo.bySpeakers(inputMask, FrontLeft | FrontRight);
        for (unsigned c = 0; c < inputs_; ++c) builder.add(0, c, kMinus6dB * (stereo[c] + stereo[inputs_ + c]));
    } else {
        builder.bySpeakers(inputMask, outputMask);
    }
    for (double& g : matrix_) g *= gain;
}

// Exact comparison works because untouched coefficients are literally 1.0 or 0.0, and a gain of
// 1.0 leaves them so. Any other gain makes the mixer count as non-identity.
bool ChannelMixer::isIdentity() const noexcept {
    if (inputs_ != outputs_) return false;
    for (unsigned o = 0; o < outputs_; ++o)
        for (unsigned i = 0; i < inputs_; ++i)
            if (coefficient(o, i) != (o == i ? 1.0 : 0.0)) return false;
    return true;
}

// The buffers must not overlap, because output 0 of a frame is written while output 1 still has to
// read that frame's inputs. Sums may exceed full scale; they are clipped only when encodeSamples
// makes integers of them.
template <class Sample>
void ChannelMixer::mix(const Sample* in, size_t frames, Sample* out) const noexcept {
    for (size_t f = 0; f < frames; ++f) {
        const Sample* frame = in + f * inputs_;
        for (unsigned o = 0; o < outputs_; ++o) {
            const double* row = matrix_.data() + o * inputs_;
            double sum = 0.0;
            for (unsigned i = 0; i < inputs_; ++i) sum += row[i] * frame[i];
            *out++ = static_cast<Sample>(sum);
        }
    }
}

template void ChannelMixer::mix<float>(const float*, size_t, float*) const noexcept;
template void ChannelMixer::mix<double>(const double*, size_t, double*) const noexcept;

}  // namespace zem::convert
