// WMA 9 Lossless made by our encoder must decode through libavcodec to exactly the PCM that
// went in, for signals that drive each part of the coder to its edges.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <functional>
#include <random>
#include <string>
#include <vector>

#include "zem/codec/audio_decoder.h"
#include "zem/codec/audio_encoder.h"

namespace zem::codec::test {
namespace {

struct Shape {
    uint32_t rate;
    uint16_t channels;
    uint16_t bits;
};

// Sample of channel `c` at frame `i`, as a full-range integer of the shape's depth.
using Signal = std::function<int32_t(size_t i, int c, const Shape& shape)>;

// Gives 32767 for 16 bits and 8388607 for 24. The negative side reaches one step further, so a
// signal that wants the lowest code writes -FullScale(s) - 1.
int32_t FullScale(const Shape& s) { return (int32_t{1} << (s.bits - 1)) - 1; }

// Writes interleaved little-endian PCM, frame by frame with the channels in order. The cast to
// unsigned keeps the two's complement bits, so the low bytes are right for negative samples too:
// -5 at 16 bits becomes FB FF. A signal has to stay within the shape's depth, since higher bits
// are dropped without notice.
std::vector<uint8_t> Render(const Shape& shape, size_t frames, const Signal& signal) {
    const int bytes = shape.bits / 8;
    std::vector<uint8_t> pcm(frames * shape.channels * bytes);
    uint8_t* p = pcm.data();
    for (size_t i = 0; i < frames; ++i)
        for (int c = 0; c < shape.channels; ++c) {
            const auto v = static_cast<uint32_t>(signal(i, c, shape));
            for (int b = 0; b < bytes; ++b) *p++ = static_cast<uint8_t>(v >> (8 * b));
        }
    return pcm;
}

// Runs PCM through a fresh encoder and then a fresh decoder and returns all decoded bytes. A
// function that returns a value cannot use ASSERT macros, so a failed create records the failure
// and returns an empty vector, which the caller's size check then rejects as well.
std::vector<uint8_t> EncodeDecode(const Shape& shape, const std::vector<uint8_t>& pcm, size_t pushBytes,
                                  size_t* encodedBytes = nullptr) {
    EncoderSettings settings;
    settings.formatTag = zem::base::kTagWmaLossless;
    settings.sampleRate = shape.rate;
    settings.channels = shape.channels;
    settings.bitsPerSample = shape.bits;
    auto encoder = AudioEncoder::create(settings);
    EXPECT_TRUE(encoder.ok()) << encoder.error().message;
    if (!encoder.ok()) return {};
    std::vector<EncodedPacket> packets;
    const size_t frameBytes = size_t{shape.channels} * shape.bits / 8;
    // Each push holds whole frames and at least one. The 12294 bytes asked for by the round trip
    // become 12292 for 16-bit stereo (4-byte frames), 12288 for 16-bit 5.1 (12-byte frames) and
    // stay 12294 for 24-bit stereo.
    pushBytes = std::max(frameBytes, pushBytes / frameBytes * frameBytes);
    for (size_t at = 0; at < pcm.size(); at += pushBytes) {
        const size_t n = std::min(pushBytes, pcm.size() - at);
        EXPECT_TRUE(encoder.value()->push(std::span(pcm).subspan(at, n), packets).ok());
    }
    // Has to come before the packets are decoded: the same vector went to each push, and the
    // decode loop reads it as the complete stream.
    EXPECT_TRUE(encoder.value()->flush(packets).ok());
    if (encodedBytes) *encodedBytes = packets.size() * encoder.value()->streamFormat().blockAlign;

    // The decoder is set up from nothing but the format the encoder reports, so a wrong header
    // field fails here just as a wrong packet would.
    auto decoder = AudioDecoder::create(encoder.value()->streamFormat());
    EXPECT_TRUE(decoder.ok()) << decoder.error().message;
    if (!decoder.ok()) return {};
    // The caller compares raw bytes, which means something only when both sides use the same
    // sample size.
    EXPECT_EQ(decoder.value()->outputFormat().bitsPerSample, shape.bits);
    std::vector<uint8_t> out;
    DecodedAudio decoded;
    for (const auto& p : packets) {
        EXPECT_LE(p.data.size(), encoder.value()->streamFormat().blockAlign);
        const auto decodedOk = decoder.value()->decode(p.data, p.time100ns, decoded);
        EXPECT_TRUE(decodedOk.ok()) << decodedOk.error().message;
        // The decoded object is reused by the next call, so its PCM is copied out first.
        out.insert(out.end(), decoded.pcm.begin(), decoded.pcm.end());
    }
    // Output the decoder still holds after the last packet comes out here and belongs at the end.
    EXPECT_TRUE(decoder.value()->flush(decoded).ok());
    out.insert(out.end(), decoded.pcm.begin(), decoded.pcm.end());
    return out;
}

double Sine(size_t i, double hz, const Shape& s) { return std::sin(2 * M_PI * hz * static_cast<double>(i) / s.rate); }

// One signal to round-trip. The name becomes part of the test's name, so it may hold only letters,
// digits and underscores.
struct Case {
    const char* name;
    Shape shape;
    size_t frames;
    Signal signal;
};

class LosslessRoundTrip : public ::testing::TestWithParam<Case> {};

TEST_P(LosslessRoundTrip, DecodesToTheInput) {
    const Case& c = GetParam();
    const auto pcm = Render(c.shape, c.frames, c.signal);
    const auto out = EncodeDecode(c.shape, pcm, 4096 * 3 + 6);
    // Has to stop the test on a mismatch, because the scan below indexes both buffers by the
    // length of the input.
    ASSERT_EQ(out.size(), pcm.size());
    // Reports one byte offset instead of dumping two large buffers. Divided by the frame size it
    // gives the frame where decoding went wrong.
    size_t firstDiff = 0;
    while (firstDiff < pcm.size() && pcm[firstDiff] == out[firstDiff]) ++firstDiff;
    EXPECT_EQ(firstDiff, pcm.size()) << "first differing byte";
}

// A pure function of frame and channel: the generator is seeded anew on each call, so a sample
// does not depend on the order of calls. Eight seeds per frame keep up to eight channels apart.
// The top bits are shifted down and centred, so 4 bits give -8 to 7.
int32_t Noise(size_t i, int c, int bits) {
    std::mt19937 gen(static_cast<uint32_t>(i * 8 + static_cast<size_t>(c)));
    return static_cast<int32_t>(gen() >> (32 - bits)) - (int32_t{1} << (bits - 1));
}

// Several partials with a slow vibrato and a decaying envelope, channels related but not equal.
int32_t Music(size_t i, int c, const Shape& s) {
    const double t = static_cast<double>(i) / s.rate;
    double v = 0;
    const double base[] = {220.0, 277.2, 329.6, 440.0, 659.3};
    for (int k = 0; k < 5; ++k)
        v += std::sin(2 * M_PI * base[k] * (1 + 0.003 * std::sin(2 * M_PI * 5 * t)) * t + c * 0.3 * k) / (k + 1.5);
    // The envelope falls from 0.9 to about 0.55 over half a second and then jumps back, which puts
    // a sudden rise in level every 22050 frames at 44100 Hz.
    v *= 0.5 + 0.4 * std::exp(-std::fmod(t, 0.5) * 4);
    // The partials sum to at most 1.76, so with 0.9 and 0.35 the peak stays near 0.55 of full
    // scale and nothing clips. The added noise of -8 to 7 keeps the lowest bits from being
    // predictable.
    return static_cast<int32_t>(std::lround(v * 0.35 * FullScale(s))) + (Noise(i, c, 8) >> 4);
}

const Shape kStereo16{44100, 2, 16};
const Shape kMono16{44100, 1, 16};

INSTANTIATE_TEST_SUITE_P(
    Signals, LosslessRoundTrip,
    ::testing::Values(
        Case{"silence", kStereo16, 5000, [](size_t, int, const Shape&) { return 0; }},
        Case{"one_full_scale_sample", kStereo16, 3000,
             [](size_t i, int c, const Shape& s) { return i == 1234 && c == 0 ? -FullScale(s) - 1 : 0; }},
        Case{"white_noise_full_scale", kStereo16, 9000, [](size_t i, int c, const Shape& s) { return Noise(i, c, s.bits); }},
        Case{"sine", kStereo16, 30000,
             [](size_t i, int c, const Shape& s) { return static_cast<int32_t>(std::lround(0.7 * FullScale(s) * Sine(i, 997 + c * 3, s))); }},
        Case{"clipping_square", kStereo16, 20000,
             [](size_t i, int, const Shape& s) {
                 // One period is 100 frames at 44100 Hz. The clamp takes hold wherever the sine
                 // passes 0.625, so more than half of each period sits flat at full scale.
                 const double v = 1.6 * Sine(i, 441, s);
                 return static_cast<int32_t>(std::lround(std::clamp(v, -1.0, 1.0) * FullScale(s)));
             }},
        Case{"impulse_train", kStereo16, 20000,
             [](size_t i, int c, const Shape& s) { return i % 441 == 0 ? (c ? -FullScale(s) : FullScale(s)) : 0; }},
        Case{"noise_in_low_bits_24", Shape{48000, 2, 24}, 12000, [](size_t i, int c, const Shape&) { return Noise(i, c, 4); }},
        Case{"mono", kMono16, 25000, Music},
        Case{"identical_channels", kStereo16, 25000, [](size_t i, int, const Shape& s) { return Music(i, 0, s); }},
        Case{"opposite_channels", kStereo16, 25000,
             [](size_t i, int c, const Shape& s) { return c ? -Music(i, 0, s) : Music(i, 0, s); }},
        Case{"surround_5_1", Shape{48000, 6, 16}, 15000, Music},
        Case{"music_44100", kStereo16, 70000, Music},
        Case{"music_48000_24", Shape{48000, 2, 24}, 40000, Music},
        Case{"music_96000_24", Shape{96000, 2, 24}, 40000, Music},
        Case{"one_frame", kStereo16, 1, [](size_t, int c, const Shape&) { return c ? -5 : 7; }},
        Case{"full_scale_noise_24", Shape{96000, 2, 24}, 9000, [](size_t i, int c, const Shape& s) { return Noise(i, c, s.bits); }}),
    [](const auto& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace zem::codec::test
