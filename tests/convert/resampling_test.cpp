/*
 * Checks Converter as a stream that may hold frames back between calls. Sine arrays go in whole or
 * in blocks, the output of convert and flush is joined, and the result is either measured with
 * fitSine and measureFrequency or compared with that of a second converter. Other tests cover
 * format changes, pass-through, empty input and refused input. Each test builds its own
 * converters, and those that resample flush before they count frames, because a filter may still
 * hold the tail.
 */
#include <gtest/gtest.h>

#include <ostream>

#include <cmath>
#include <cstdio>

#include "sine_fit.h"
#include "test_arrays.h"

namespace zem::convert::test {
namespace {

constexpr double kAmplitude = 0.9;  // -0.9 dBFS: near full scale, no clip
// Must stay below half of the lowest rate in the tables, 8000 Hz, or the tone could not survive
// the resampling.
constexpr double kFrequency = 1000.0;

// Copies the bytes out, so the result does not depend on the array it came from.
std::vector<uint8_t> pcmOf(const std::vector<uint8_t>& array) {
    const auto parsed = parseAudioArray(array);
    return {parsed.array.pcm.begin(), parsed.array.pcm.end()};
}

// Converts `input` in blocks of `blockFrames` (0: one piece), then flushes;
// returns the PCM of everything that came out.
std::vector<uint8_t> convertStream(Converter& converter, const std::vector<uint8_t>& input, size_t blockFrames) {
    const auto parsed = parseAudioArray(input);
    const auto& format = parsed.array.format;
    std::vector<uint8_t> pcm;
    const size_t frames = parsed.array.frameCount();
    // With no frames the step is 0 too, but then the loop below does not run at all.
    const size_t step = blockFrames ? blockFrames : frames;
    // Each block gets a copy of this header and so becomes a complete array of the same format.
    // The header holds no data length, so it fits a block of any size.
    const std::vector<uint8_t> header(input.begin(), input.begin() + parsed.array.headerSize);
    for (size_t first = 0; first < frames; first += step) {
        // The last block may be shorter: 48000 frames in steps of 4096 make 11 full blocks and one
        // of 2944.
        const size_t count = std::min(step, frames - first);
        const auto block = parsed.array.pcm.subspan(first * format.blockAlign(), count * format.blockAlign());
        auto array = header;
        array.insert(array.end(), block.begin(), block.end());
        const auto result = converter.convert(array);
        // ASSERT_EQ can only be used in functions that return void, so this helper uses EXPECT_EQ
        // and carries on after a failure.
        EXPECT_EQ(result.error, ConvertError::None);
        const auto out = pcmOf(result.array);
        pcm.insert(pcm.end(), out.begin(), out.end());
    }
    // Fetches the frames the resampling filter still holds. Without this the output would be short
    // and the frame counts in the tests would not add up.
    const auto tail = converter.flush();
    EXPECT_EQ(tail.error, ConvertError::None);
    const auto out = pcmOf(tail.array);
    pcm.insert(pcm.end(), out.begin(), out.end());
    return pcm;
}

// Puts a target-format header back in front of the bare PCM, because samplesOf takes a whole
// array. The converter must already have a target format, since the optional is dereferenced
// unchecked.
std::vector<double> asSamples(const std::vector<uint8_t>& pcm, const Converter& converter) {
    auto array = renderWaveHeader(*converter.targetFormat());
    array.insert(array.end(), pcm.begin(), pcm.end());
    return samplesOf(array);
}

// The THD+N limit is in dB relative to the fundamental, so it is negative and a lower figure means
// a purer tone.
struct RateCase {
    const char* name;
    uint32_t inRate;
    int32_t outRate;
    int32_t outBits;
    bool highQuality;
    double maxThdPlusNoiseDb;
};

std::ostream& operator<<(std::ostream& os, const RateCase& c) { return os << c.name; }

class Resampling : public ::testing::TestWithParam<RateCase> {};

TEST_P(Resampling, KeepsFrequencyLevelAndPurity) {
    const auto& c = GetParam();
    Converter converter;
    ASSERT_EQ(converter.setTargetFormat(target(c.outRate, 1, c.outBits)), ConvertError::None);
    if (!c.highQuality) {
        ASSERT_EQ(converter.setParameter("HighQualityResampling", false), ConvertError::None);
    }
    // The rate is passed a second time as the frame count. The input is 32-bit float by default,
    // so its own rounding stays far below the limits tested.
    const auto input = sineArray(c.inRate, 1, c.inRate, kFrequency, kAmplitude);  // one second
    const auto out = asSamples(convertStream(converter, input, 4096), converter);

    // Every input frame yields its share of output frames, no more, no fewer.
    EXPECT_EQ(out.size(), static_cast<size_t>(c.outRate));
    const double rate = c.outRate;
    // Skips the first and last tenth of the output, where the filter runs in and out at the edges
    // of the signal. At 44100 Hz the fit covers about frames 4410 to 39690.
    const SineFit fit = fitSine(out, 1, 0, rate, kFrequency, static_cast<size_t>(0.1 * rate),
                                static_cast<size_t>(0.9 * rate));
    const double frequency = measureFrequency(out, 1, rate, kFrequency);
    const double levelDb = 20 * std::log10(fit.amplitude / kAmplitude);
    // Printed on success too, so that a slow loss of quality can be seen before a limit is broken.
    std::printf("[ figures  ] %s: level %+.5f dB, frequency %.6f Hz, THD+N %.1f dB\n", c.name, levelDb, frequency,
                fit.thdPlusNoiseDb());
    EXPECT_NEAR(frequency, kFrequency, 0.01);
    // A tolerance of 0.1 dB is a little over 1 percent of the amplitude.
    EXPECT_NEAR(levelDb, 0.0, 0.1);
    EXPECT_LT(fit.thdPlusNoiseDb(), c.maxThdPlusNoiseDb);
}

// The rates cover simple ratios such as 1:2 and 1:24 in addition to 160:147, which is what 48000
// to 44100 reduces to. The last row turns high quality off and is allowed 10 dB more distortion
// and noise.
INSTANTIATE_TEST_SUITE_P(
    Table, Resampling,
    ::testing::Values(RateCase{"From48000To44100At24", 48000, 44100, 24, true, -90},
                      RateCase{"From48000To44100At32", 48000, 44100, 32, true, -90},
                      RateCase{"From22050To44100At24", 22050, 44100, 24, true, -90},
                      RateCase{"From22050To44100At32", 22050, 44100, 32, true, -90},
                      RateCase{"From44100To48000At24", 44100, 48000, 24, true, -90},
                      RateCase{"From44100To48000At32", 44100, 48000, 32, true, -90},
                      // 16-bit output is bounded by its own quantisation noise (about -97 dB here).
                      RateCase{"From48000To44100At16", 48000, 44100, 16, true, -90},
                      RateCase{"From8000To192000At24", 8000, 192000, 24, true, -90},
                      RateCase{"From192000To8000At24", 192000, 8000, 24, true, -90},
                      RateCase{"FastFrom48000To44100At16", 48000, 44100, 16, false, -80}),
    [](const auto& info) { return std::string(info.param.name); });

struct BlockCase {
    const char* name;
    uint32_t inRate;
    int32_t outRate;
    size_t blockFrames;
};

std::ostream& operator<<(std::ostream& os, const BlockCase& c) { return os << c.name; }

class BlockWise : public ::testing::TestWithParam<BlockCase> {};

// Runs the same input through two converters with equal settings, one in a single piece and one in
// blocks, so any difference comes from the block borders.
TEST_P(BlockWise, EqualsOneShot) {
    const auto& c = GetParam();
    const auto input = sineArray(c.inRate, 2, c.inRate / 2, kFrequency, kAmplitude);
    Converter whole;
    Converter blocks;
    for (Converter* converter : {&whole, &blocks})
        ASSERT_EQ(converter->setTargetFormat(target(c.outRate, 2, 24)), ConvertError::None);
    const auto expected = asSamples(convertStream(whole, input, 0), whole);
    const auto actual = asSamples(convertStream(blocks, input, c.blockFrames), blocks);
    ASSERT_EQ(actual.size(), expected.size());
    EXPECT_EQ(expected.size(), static_cast<size_t>(c.outRate));  // half a second, two channels
    double worst = 0;
    for (size_t i = 0; i < actual.size(); ++i) worst = std::max(worst, std::abs(actual[i] - expected[i]));
    // The limit is 2^-23, one step of the 24-bit output, so a sample may round differently but no
    // more than that.
    EXPECT_LE(worst, 1.0 / 8388608.0) << "largest difference from one-shot conversion";
}

// Up17 cuts 11025 frames into 648 blocks and a rest of 9, which tests blocks much smaller than the
// others. SameRate4096 covers the case where no rate change is needed.
INSTANTIATE_TEST_SUITE_P(Table, BlockWise,
                         ::testing::Values(BlockCase{"Down4096", 48000, 44100, 4096},
                                           BlockCase{"Down1000", 48000, 44100, 1000},
                                           BlockCase{"Up4096", 22050, 44100, 4096},
                                           BlockCase{"Up17", 22050, 44100, 17},
                                           BlockCase{"Up4096To48000", 44100, 48000, 4096},
                                           BlockCase{"SameRate4096", 44100, 44100, 4096}),
                         [](const auto& info) { return std::string(info.param.name); });

TEST(Stream, FormatChangeDrainsThePreviousStreamFirst) {
    Converter converter;
    ASSERT_EQ(converter.setTargetFormat(target(44100, 1, 16)), ConvertError::None);
    const auto first = converter.convert(sineArray(48000, 1, 4800, kFrequency, 0.5));
    ASSERT_EQ(first.error, ConvertError::None);
    // Same rate as the target: this array's own frames pass one for one, after
    // what the 48 kHz filter still held.
    const auto second = converter.convert(sineArray(44100, 1, 441, kFrequency, 0.5, 16, false));
    ASSERT_EQ(second.error, ConvertError::None);
    // The second convert call must already have drained the 48 kHz stream, and same-rate frames
    // are not held back, so nothing may be left here. The 4800 frames at 48000 Hz make 4410 at
    // 44100 Hz.
    const auto tail = converter.flush();
    const size_t total = parseAudioArray(first.array).array.frameCount() +
                         parseAudioArray(second.array).array.frameCount() +
                         parseAudioArray(tail.array).array.frameCount();
    EXPECT_EQ(total, 4410u + 441u);
    EXPECT_EQ(parseAudioArray(tail.array).array.frameCount(), 0u);
}

TEST(Stream, SameFormatPassesPcmThroughUntouched) {
    // Odd bytes that no round trip through a filter or a float would keep.
    std::vector<uint8_t> pcm = {0x01, 0x80, 0xFF, 0x7F, 0x00, 0x00, 0x34, 0x12, 0xFE, 0xFF, 0x01, 0x00};
    // The plain and the extensible header describe the same samples, so both must take the
    // pass-through path.
    for (const Header& h : {Header{.channels = 2, .rate = 44100, .bits = 16},
                            Header{.tag = kExtensible, .channels = 2, .rate = 44100, .bits = 16, .mask = 0x3}}) {
        Converter converter;
        ASSERT_EQ(converter.setTargetFormat(target(44100, 2, 16)), ConvertError::None);
        const auto result = converter.convert(arrayOf(h, pcm));
        ASSERT_EQ(result.error, ConvertError::None);
        // The output header is 18 bytes for either input, even though the extensible input header
        // has 40.
        ASSERT_EQ(result.array.size(), 18 + pcm.size());
        EXPECT_TRUE(std::equal(pcm.begin(), pcm.end(), result.array.begin() + 18));
    }
}

TEST(Stream, HeaderOnlyArrayGivesHeaderOnly) {
    Converter converter;
    ASSERT_EQ(converter.setTargetFormat(target(44100, 2, 24)), ConvertError::None);
    // The rate differs from the target, so this also shows that a resampling stream without frames
    // yields none, neither now nor on flush.
    const auto result = converter.convert(headerBytes(Header{.rate = 48000}));
    ASSERT_EQ(result.error, ConvertError::None);
    EXPECT_EQ(result.array, renderWaveHeader(*converter.targetFormat()));
    EXPECT_EQ(converter.flush().array, renderWaveHeader(*converter.targetFormat()));
}

TEST(Stream, RefusedArrayLeavesTheStreamAlone) {
    Converter reference;
    Converter interrupted;
    const auto input = sineArray(48000, 1, 2000, kFrequency, 0.5);
    for (Converter* converter : {&reference, &interrupted})
        ASSERT_EQ(converter->setTargetFormat(target(44100, 1, 24)), ConvertError::None);
    const auto a = reference.convert(input);
    const auto b = reference.flush();
    const auto c = interrupted.convert(input);
    // Sent between convert and flush, while the stream is open. If the refusal drained or reset
    // it, the flush below would no longer match the reference byte for byte.
    EXPECT_EQ(interrupted.convert(headerBytes(Header{.tag = 2})).error, ConvertError::UnknownFormatTag);
    const auto d = interrupted.flush();
    EXPECT_EQ(a.array, c.array);
    EXPECT_EQ(b.array, d.array);
}

}  // namespace
}  // namespace zem::convert::test
