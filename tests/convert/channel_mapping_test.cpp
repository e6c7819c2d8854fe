/*
 * Checks how channels are folded, spread or copied when the input and output speaker layouts
 * differ. Each table row becomes a float array of identical frames, which a Converter turns into
 * the target layout at the same rate, and the output is compared with sums written out by hand.
 * The as-is setting bypasses the speaker mix and copies by position. A separate test uses a 16-bit
 * target to check that a sum beyond full scale is clipped.
 */
#include <gtest/gtest.h>

#include <ostream>

#include "convert/channel_mixer.h"
#include "test_arrays.h"

namespace zem::convert::test {
namespace {

// The square root of one half, a gain of about -3 dB.
constexpr double k3dB = 0.70710678118654752;

// The in and expected lists each hold one frame, in channel order; the length of expected sets how
// many output channels are compared.
struct MixCase {
    const char* name;
    uint16_t inChannels;
    uint32_t inMask;  // 0: plain header (no mask)
    std::vector<double> in;
    int32_t outChannels;
    uint32_t outMask;
    std::vector<double> expected;
    bool asIs = false;
};

std::ostream& operator<<(std::ostream& os, const MixCase& c) { return os << c.name; }

// Repeats the same frame, so each output frame must be the same too. Float samples keep integer
// rounding out of the comparison.
std::vector<uint8_t> frameArray(const MixCase& c, size_t frames) {
    std::vector<uint8_t> pcm;
    for (size_t f = 0; f < frames; ++f)
        for (double v : c.in) putSample(pcm, 32, true, v);
    // A zero mask selects the plain float header, where the parser has to choose the speakers from
    // the channel count. The rate equals the target's, so no resampling blurs the levels.
    Header h{.tag = c.inMask ? kExtensible : kFloat, .channels = c.inChannels, .rate = 48000, .bits = 32,
             .mask = c.inMask, .sub = Sub::Float};
    return arrayOf(h, pcm);
}

class ChannelMapping : public ::testing::TestWithParam<MixCase> {};

TEST_P(ChannelMapping, MixesBySpeakerMask) {
    const auto& c = GetParam();
    Converter converter;
    ASSERT_EQ(converter.setTargetFormat(target(48000, c.outChannels, 32, c.outMask)), ConvertError::None);
    if (c.asIs) {
        // Has to be set before the conversion it is meant to affect.
        ASSERT_EQ(converter.setParameter("ChannelsConfigAsIsEnabled", true), ConvertError::None);
    }
    const auto result = converter.convert(frameArray(c, 3));
    ASSERT_EQ(result.error, ConvertError::None) << describe(result.error);
    const auto out = samplesOf(result.array);
    // Asserted first, because the loop walks the output and maps sample i to channel i modulo the
    // frame length.
    ASSERT_EQ(out.size(), 3 * c.expected.size());
    for (size_t i = 0; i < out.size(); ++i)
        EXPECT_NEAR(out[i], c.expected[i % c.expected.size()], 1e-7) << "sample " << i;
}

// Levels chosen small enough that no fold clips, distinct per speaker.
const double fl = 0.10, fr = 0.20, fc = 0.30, lfe = 0.40, bl = 0.05, br = 0.15, sl = 0.07, sr = 0.11;

// Centre, back and side channels enter a stereo fold at 0.7071 and the LFE is dropped. The left of
// FivePointOneToStereo is 0.10 + 0.7071 * 0.30 + 0.7071 * 0.05 = 0.3475. From 7.1 to 5.1 the sides
// join the backs at full level, 0.05 + 0.07 = 0.12. Three plain channels default to left, right
// and LFE, so the third vanishes. As-is copies by position, cutting extra channels and padding
// missing ones with zero.
INSTANTIATE_TEST_SUITE_P(
    Table, ChannelMapping,
    ::testing::Values(
        MixCase{"MonoToStereoBothSidesEqual", 1, 0, {0.5}, 2, 0, {0.5, 0.5}},
        MixCase{"MonoFrontLeftMaskIsStillMono", 1, 0x1, {0.5}, 2, 0, {0.5, 0.5}},
        MixCase{"StereoToMonoIsMean", 2, 0, {0.2, 0.6}, 1, 0, {0.4}},
        MixCase{"FivePointOneToStereo", 6, 0x3F, {fl, fr, fc, lfe, bl, br}, 2, 0,
                {fl + k3dB * fc + k3dB * bl, fr + k3dB * fc + k3dB * br}},
        MixCase{"PlainSixChannelsAreFivePointOne", 6, 0, {fl, fr, fc, lfe, bl, br}, 2, 0,
                {fl + k3dB * fc + k3dB * bl, fr + k3dB * fc + k3dB * br}},
        MixCase{"FivePointOneSidesToStereo", 6, 0x60F, {fl, fr, fc, lfe, sl, sr}, 2, 0,
                {fl + k3dB * fc + k3dB * sl, fr + k3dB * fc + k3dB * sr}},
        MixCase{"FivePointOneToMono", 6, 0x3F, {fl, fr, fc, lfe, bl, br}, 1, 0,
                {0.5 * (fl + fr) + k3dB * fc + 0.5 * k3dB * (bl + br)}},
        MixCase{"QuadToStereo", 4, 0x33, {fl, fr, bl, br}, 2, 0, {fl + k3dB * bl, fr + k3dB * br}},
        MixCase{"SevenPointOneToFivePointOne", 8, 0x63F, {fl, fr, fc, lfe, bl, br, sl, sr}, 6, 0x3F,
                {fl, fr, fc, lfe, bl + sl, br + sr}},
        MixCase{"FivePointOneToSidesLayout", 6, 0x3F, {fl, fr, fc, lfe, bl, br}, 6, 0x60F, {fl, fr, fc, lfe, bl, br}},
        MixCase{"ThreeChannelDefaultDropsLfe", 3, 0, {fl, fr, lfe}, 2, 0, {fl, fr}},
        MixCase{"StereoToFivePointOne", 2, 0, {fl, fr}, 6, 0, {fl, fr, 0, 0, 0, 0}},
        MixCase{"MonoToFivePointOneIsCentre", 1, 0, {0.5}, 6, 0, {0, 0, 0.5, 0, 0, 0}},
        MixCase{"MonoToQuadIsFrontPair", 1, 0, {0.5}, 4, 0, {0.5, 0.5, 0, 0}},
        MixCase{"StereoToCentreAndBack", 2, 0x3, {fl, fr}, 3, 0x34, {k3dB * (fl + fr), 0, 0}},
        MixCase{"BackCentreToStereo", 3, 0x103, {fl, fr, 0.2}, 2, 0, {fl + 0.1, fr + 0.1}},
        MixCase{"AsIsKeepsPositions", 6, 0x3F, {fl, fr, fc, lfe, bl, br}, 2, 0, {fl, fr}, true},
        MixCase{"AsIsPadsWithSilence", 2, 0, {fl, fr}, 4, 0, {fl, fr, 0, 0}, true}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(ChannelMapping, FullScaleDownMixClips) {
    // Unnormalised folds can exceed full scale; the output clips, not wraps.
    MixCase c{"", 6, 0x3F, {1.0, -1.0, 1.0, 0, 1.0, -1.0}, 2, 0, {}};
    Converter converter;
    // An integer target is what makes the limit visible: 16 bits can't hold values above 32767.
    ASSERT_EQ(converter.setTargetFormat(target(48000, 2, 16)), ConvertError::None);
    const auto result = converter.convert(frameArray(c, 1));
    ASSERT_EQ(result.error, ConvertError::None);
    const auto parsed = parseAudioArray(result.array);
    // L = 1 + 0.7071 + 0.7071 = 2.4142, far above full scale, so the largest 16-bit value is
    // expected.
    EXPECT_EQ(readInteger(parsed.array.pcm, 0, 16), 32767);
    // R = -1 + 0.7071 - 0.7071 = -1: exactly full scale, no clip needed.
    EXPECT_EQ(readInteger(parsed.array.pcm, 1, 16), -32768);
}

}  // namespace
}  // namespace zem::convert::test
