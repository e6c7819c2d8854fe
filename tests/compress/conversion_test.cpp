// Conversions through the component: rates, channel layouts, sample sizes,
// block-wise streams and the conversion modes.
#include <algorithm>
#include <cmath>
#include <cstdio>
#include <ostream>

#include "converter_host.h"
#include "sine_fit.h"
#include "test_arrays.h"

namespace zem::compress::test {
namespace {

using convert::test::arrayOf;
using convert::test::fitSine;
using convert::test::Header;
using convert::test::kExtensible;
using convert::test::kFloat;
using convert::test::kPcm;
using convert::test::measureFrequency;
using convert::test::putSample;
using convert::test::readInteger;
using convert::test::samplesOf;
using convert::test::sineArray;

constexpr double kAmplitude = 0.9;
constexpr double kFrequency = 1000.0;

// The fixed part of the header is 18 bytes, and bytes 16 and 17 hold the size of its extension,
// low byte first. An extension of 22 bytes therefore gives 40. An array shorter than 18 bytes
// counts as header throughout.
size_t HeaderSizeOf(const std::vector<uint8_t>& array) {
    return array.size() < 18 ? array.size() : 18u + (array[16] | array[17] << 8);
}

// Returns the sample bytes after the header. The array must be at least as long as its header
// claims, because the start position is not checked against the end.
std::vector<uint8_t> PcmOf(const std::vector<uint8_t>& array) {
    return {array.begin() + static_cast<ptrdiff_t>(HeaderSizeOf(array)), array.end()};
}

// ---- resampling

struct RateCase {
    const char* name;
    uint32_t inRate;
    LONG outRate;
};
std::ostream& operator<<(std::ostream& os, const RateCase& c) { return os << c.name; }

class Resampling : public ConverterTest, public ::testing::WithParamInterface<RateCase> {};

TEST_P(Resampling, KeepsASineFrequencyLevelAndPurity) {
    const auto& c = GetParam();
    ASSERT_EQ(converter_->SetTargetFormat(c.outRate, 1, 24, 0), S_OK);
    // Single-array mode makes the converter give out the whole signal. In stream mode the filter's
    // latency would be held back and the exact sample count below would not be reached.
    ASSERT_EQ(converter_->SetConversionMode(kSingleArrayMode), S_OK);
    const auto out = Convert(sineArray(c.inRate, 1, c.inRate, kFrequency, kAmplitude));  // one second
    ASSERT_FALSE(out.empty());
    const auto samples = samplesOf(out);
    EXPECT_EQ(samples.size(), static_cast<size_t>(c.outRate));

    const double rate = c.outRate;
    const auto fit = fitSine(samples, 1, 0, rate, kFrequency, static_cast<size_t>(0.1 * rate),
                             static_cast<size_t>(0.9 * rate));
    const double frequency = measureFrequency(samples, 1, rate, kFrequency);
    // The ratio of output to input amplitude in decibels, where 0 means the level is kept. The 0.1
    // dB allowed below is about 1.2 percent of the amplitude.
    const double levelDb = 20 * std::log10(fit.amplitude / kAmplitude);
    std::printf("[ figures  ] %s: level %+.5f dB, frequency %.6f Hz, THD+N %.1f dB\n", c.name, levelDb, frequency,
                fit.thdPlusNoiseDb());
    EXPECT_NEAR(frequency, kFrequency, 0.01);
    EXPECT_NEAR(levelDb, 0.0, 0.1);
    EXPECT_LT(fit.thdPlusNoiseDb(), -90.0);
}

INSTANTIATE_TEST_SUITE_P(Table, Resampling,
                         ::testing::Values(RateCase{"From48000To44100", 48000, 44100},
                                           RateCase{"From22050To44100", 22050, 44100}),
                         [](const auto& info) { return std::string(info.param.name); });

// ---- channel layouts

struct LayoutCase {
    const char* name;
    uint16_t inChannels;
    uint32_t inMask;  // 0: a plain header, else WAVE_FORMAT_EXTENSIBLE with this mask
    // One value per input channel, in the order of the mask's bits from the lowest up.
    std::vector<double> inFrame;
    LONG outChannels;
    LONG outMask;
    std::vector<double> outFrame;
};
std::ostream& operator<<(std::ostream& os, const LayoutCase& c) { return os << c.name; }

class Layouts : public ConverterTest, public ::testing::WithParamInterface<LayoutCase> {};

TEST_P(Layouts, MapChannelsBySpeaker) {
    const auto& c = GetParam();
    ASSERT_EQ(converter_->SetTargetFormat(44100, c.outChannels, 24, c.outMask), S_OK);
    std::vector<uint8_t> pcm;
    // All 64 frames hold the same values, so an output sample can be checked by its place in the
    // frame alone.
    for (int frame = 0; frame < 64; ++frame)
        for (double v : c.inFrame) putSample(pcm, 32, true, v);
    // A plain header has no field for speakers, so a mask calls for the extensible tag.
    Header h{.tag = c.inMask ? kExtensible : kFloat, .channels = c.inChannels, .rate = 44100, .bits = 32,
             .mask = c.inMask, .sub = convert::test::Sub::Float};
    const auto samples = samplesOf(Convert(arrayOf(h, pcm)));
    ASSERT_EQ(samples.size(), 64 * c.outFrame.size());
    // One 24-bit step is about 1.2e-7, so the tolerance covers a few steps of rounding but not a
    // wrong mixing factor.
    for (size_t i = 0; i < samples.size(); ++i)
        EXPECT_NEAR(samples[i], c.outFrame[i % c.outFrame.size()], 1e-6) << "sample " << i;
}

// One over the square root of two, about -3 dB, the share of the centre and surround channels that
// goes into left and right.
constexpr double kFold = 0.70710678;

INSTANTIATE_TEST_SUITE_P(
    Table, Layouts,
    ::testing::Values(
        LayoutCase{"MonoToStereo", 1, 0, {0.5}, 2, 0x3, {0.5, 0.5}},
        LayoutCase{"StereoToMono", 2, 0, {0.5, 0.25}, 1, 0x4, {0.375}},
        LayoutCase{"FivePointOneToStereo", 6, 0x3F, {0.1, 0.2, 0.3, 0.4, 0.05, 0.15}, 2, 0x3,
                   {0.1 + kFold * 0.3 + kFold * 0.05, 0.2 + kFold * 0.3 + kFold * 0.15}},
        LayoutCase{"FivePointOneSideToStereo", 6, 0x60F, {0.1, 0.2, 0.3, 0.4, 0.05, 0.15}, 2, 0x3,
                   {0.1 + kFold * 0.3 + kFold * 0.05, 0.2 + kFold * 0.3 + kFold * 0.15}},
        // Two channels that are centre and LFE, not left and right.
        LayoutCase{"CentreAndLfeToStereo", 2, 0xC, {0.4, 0.9}, 2, 0x3, {kFold * 0.4, kFold * 0.4}},
        LayoutCase{"StereoToFivePointOne", 2, 0x3, {0.5, -0.25}, 6, 0x3F, {0.5, -0.25, 0, 0, 0, 0}}),
    [](const auto& info) { return std::string(info.param.name); });

// ---- sample sizes

struct SizeCase {
    const char* name;
    uint16_t inBits;
    bool inFloat;
    LONG outBits;
};
std::ostream& operator<<(std::ostream& os, const SizeCase& c) { return os << c.name; }

class SampleSizes : public ConverterTest, public ::testing::WithParamInterface<SizeCase> {};

// Levels that every size holds exactly, so each output step is known.
constexpr double kExactLevels[] = {0.0, 0.5, -0.5, -1.0, 0.25, -0.125};

// Compares the stored integers rather than values scaled back to doubles, so an error of a single
// step fails.
TEST_P(SampleSizes, RequantiseExactly) {
    const auto& c = GetParam();
    ASSERT_EQ(converter_->SetTargetFormat(44100, 1, c.outBits, 0), S_OK);
    std::vector<uint8_t> pcm;
    for (double v : kExactLevels) putSample(pcm, c.inBits, c.inFloat, v);
    Header h{.tag = c.inFloat ? kFloat : kPcm, .channels = 1, .rate = 44100, .bits = c.inBits};
    const auto out = PcmOf(Convert(arrayOf(h, pcm)));
    ASSERT_EQ(out.size(), std::size(kExactLevels) * static_cast<size_t>(c.outBits / 8));
    // Half the integer range of the output size, for example 32768 at 16 bits.
    const double scale = std::ldexp(1.0, static_cast<int>(c.outBits) - 1);
    for (size_t i = 0; i < std::size(kExactLevels); ++i) {
        // 8-bit samples are unsigned with silence at 128, the larger sizes are signed. So -0.125
        // becomes -16 + 128 = 112 at 8 bits and -4096 at 16 bits.
        const int64_t expected = static_cast<int64_t>(kExactLevels[i] * scale) + (c.outBits == 8 ? 128 : 0);
        EXPECT_EQ(readInteger(out, i, static_cast<unsigned>(c.outBits)), expected) << "level " << kExactLevels[i];
    }
}

// Pairs each of the five input formats with the four output sizes, giving 20 cases. The cases hold
// bare pointers to their names, so the strings live in a static vector that outlasts this call.
std::vector<SizeCase> AllSizePairs() {
    static const char* const names[] = {"8", "16", "24", "32", "Float"};
    static std::vector<std::string> storage;
    std::vector<SizeCase> cases;
    const std::pair<uint16_t, bool> inputs[] = {{8, false}, {16, false}, {24, false}, {32, false}, {32, true}};
    // Room for all 20 names must be there before the first pointer is taken. If the vector grew
    // later, it would move its strings, and pointers to short ones would dangle.
    storage.reserve(std::size(inputs) * 4);
    for (size_t i = 0; i < std::size(inputs); ++i)
        for (LONG outBits : {8, 16, 24, 32}) {
            storage.push_back(std::string("From") + names[i] + "To" + std::to_string(outBits));
            cases.push_back({storage.back().c_str(), inputs[i].first, inputs[i].second, outBits});
        }
    return cases;
}

INSTANTIATE_TEST_SUITE_P(Table, SampleSizes, ::testing::ValuesIn(AllSizePairs()),
                         [](const auto& info) { return std::string(info.param.name); });

// Float input is the one that can go beyond full scale.
class Clipping : public ConverterTest, public ::testing::WithParamInterface<LONG> {};

TEST_P(Clipping, StopsAtFullScale) {
    const unsigned bits = static_cast<unsigned>(GetParam());
    ASSERT_EQ(converter_->SetTargetFormat(44100, 1, GetParam(), 0), S_OK);
    std::vector<uint8_t> pcm;
    // Plain 1.0 is past the top as well: at 16 bits it would be 32768, one more than the largest
    // sample.
    for (double v : {1.5, -1.5, 1.0}) putSample(pcm, 32, true, v);
    const auto out = PcmOf(Convert(arrayOf(Header{.tag = kFloat, .channels = 1, .rate = 44100, .bits = 32}, pcm)));
    const int64_t offset = bits == 8 ? 128 : 0;
    // The shift is done in 64 bits because 1 << 31 does not fit a signed 32-bit integer. At 8 bits
    // top and bottom are 255 and 0, at 16 bits 32767 and -32768.
    const int64_t top = (int64_t{1} << (bits - 1)) - 1 + offset;
    const int64_t bottom = -(int64_t{1} << (bits - 1)) + offset;
    ASSERT_EQ(out.size(), 3u * bits / 8);
    EXPECT_EQ(readInteger(out, 0, bits), top);
    EXPECT_EQ(readInteger(out, 1, bits), bottom);
    EXPECT_EQ(readInteger(out, 2, bits), top);
}

INSTANTIATE_TEST_SUITE_P(Table, Clipping, ::testing::Values(8, 16, 24, 32),
                         [](const auto& info) { return "To" + std::to_string(info.param); });

// ---- arrays already in the target format

TEST_F(ConverterTest, ArrayInTheTargetFormatComesBackAsItWent) {
    // Two stereo frames of 16-bit samples: -32767, 32767, 0 and 0x1234. Values this near full
    // scale would show any scaling or clipping.
    const std::vector<uint8_t> pcm = {0x01, 0x80, 0xFF, 0x7F, 0x00, 0x00, 0x34, 0x12};
    for (const Header& h : {Header{.channels = 2, .rate = 44100, .bits = 16},
                            Header{.tag = kExtensible, .channels = 2, .rate = 44100, .bits = 16, .mask = 0x3}}) {
        ASSERT_EQ(converter_->SetTargetFormat(44100, 2, 16, 0x3), S_OK);
        const auto input = arrayOf(h, pcm);
        // The comparison takes in the header, so an extensible header must come back extensible
        // and not as a plain one.
        EXPECT_EQ(Convert(input), input);
    }
}

// ---- block-wise streams and modes

struct BlockCase {
    const char* name;
    uint32_t inRate;
    LONG outRate;
};
std::ostream& operator<<(std::ostream& os, const BlockCase& c) { return os << c.name; }

class BlockWise : public ConverterTest, public ::testing::WithParamInterface<BlockCase> {};

// A stream of 4096-frame arrays, ended by an array without frames, gives what
// the whole signal gives as one array.
TEST_P(BlockWise, ContinuesSeamlessly) {
    const auto& c = GetParam();
    const auto input = sineArray(c.inRate, 2, c.inRate, kFrequency, kAmplitude);
    const size_t header = HeaderSizeOf(input);
    // Two channels of four bytes each, which has to match the samples that sineArray writes.
    // Blocks cut at any other size would split a frame.
    const size_t frameBytes = 2 * 4;

    ASSERT_EQ(converter_->SetTargetFormat(c.outRate, 2, 24, 0), S_OK);
    ASSERT_EQ(converter_->SetConversionMode(kSingleArrayMode), S_OK);
    const auto whole = samplesOf(Convert(input));
    ASSERT_EQ(whole.size(), 2u * static_cast<size_t>(c.outRate));

    // The same object goes on to the stream, so nothing left from the one-array conversion may
    // leak into the blocks.
    ASSERT_EQ(converter_->SetConversionMode(kStreamMode), S_OK);
    const std::vector<uint8_t> inHeader(input.begin(), input.begin() + static_cast<ptrdiff_t>(header));
    const size_t frames = (input.size() - header) / frameBytes;
    std::vector<uint8_t> joined;
    // Blocks of 4096 frames, then one without frames that ends the stream.
    for (size_t first = 0, count = 1; count != 0; first += count) {
        // The starting count of 1 only lets the loop begin. For 48000 frames this gives eleven
        // blocks of 4096, one of 2944 and one of 0. The empty block is still converted before the
        // loop condition sees the zero, and that conversion releases the held-back end of the
        // signal.
        count = std::min<size_t>(4096, frames - first);
        auto block = inHeader;
        const auto from = input.begin() + static_cast<ptrdiff_t>(header + first * frameBytes);
        block.insert(block.end(), from, from + static_cast<ptrdiff_t>(count * frameBytes));
        const auto out = Convert(block);
        // Convert returns no bytes when it fails, so this also stops the test at a refused block.
        // The closing block must at least bring a header.
        ASSERT_FALSE(out.empty());
        // The first result lends its header to the joined array and later headers are dropped.
        // This works because the header carries no data length that would have to grow.
        if (joined.empty()) joined.assign(out.begin(), out.begin() + static_cast<ptrdiff_t>(HeaderSizeOf(out)));
        joined.insert(joined.end(), out.begin() + static_cast<ptrdiff_t>(HeaderSizeOf(out)), out.end());
    }
    const auto blocks = samplesOf(joined);
    // Equal counts show that the blocks together lose no frames and repeat none, before the values
    // are compared one by one.
    ASSERT_EQ(blocks.size(), whole.size());
    double worst = 0;
    for (size_t i = 0; i < blocks.size(); ++i) worst = std::max(worst, std::abs(blocks[i] - whole[i]));
    // One step of a 24-bit sample, since 8388608 is 2 to the power of 23.
    EXPECT_LE(worst, 1.0 / 8388608.0) << "largest difference from the one-array conversion";
}

INSTANTIATE_TEST_SUITE_P(Table, BlockWise,
                         ::testing::Values(BlockCase{"From48000To44100", 48000, 44100},
                                           BlockCase{"From22050To44100", 22050, 44100},
                                           BlockCase{"From44100To44100", 44100, 44100}),
                         [](const auto& info) { return std::string(info.param.name); });

struct ModeCase {
    const char* name;
    std::vector<LONG> modes;  // given in this order
    bool wholeArray;          // the result holds every frame of the array
};
std::ostream& operator<<(std::ostream& os, const ModeCase& c) { return os << c.name; }

class Modes : public ConverterTest, public ::testing::WithParamInterface<ModeCase> {};

TEST_P(Modes, UnknownModesChangeNothing) {
    const auto& c = GetParam();
    ASSERT_EQ(converter_->SetTargetFormat(44100, 1, 16, 0), S_OK);
    // Unknown modes are answered with S_OK too, so only the length of the output shows which mode
    // is in force.
    for (LONG mode : c.modes) EXPECT_EQ(converter_->SetConversionMode(mode), S_OK) << mode;
    // 4800 frames at 48000 Hz last a tenth of a second, which makes 4410 frames at 44100 Hz.
    const auto out = PcmOf(Convert(sineArray(48000, 1, 4800, kFrequency, 0.5)));
    const size_t frames = out.size() / 2;
    if (c.wholeArray)
        EXPECT_EQ(frames, 4410u);
    else
        EXPECT_LT(frames, 4410u) << "a stream keeps the filter's latency back";
    VARIANT kept;
    VariantInit(&kept);
    atl::Bstr name(u"ConversionMode");
    ASSERT_EQ(converter_->GetConverterParam(name.get(), &kept), S_OK);
    EXPECT_EQ(kept.vt, VT_I4);
    // The parameter reports the last value given, even one that has no effect: after 10 and then
    // 77 it reads 77, while the output is still that of single-array mode.
    EXPECT_EQ(kept.lVal, c.modes.empty() ? kStreamMode : c.modes.back());
}

// The unknown value follows single-array mode in one row and stream mode in another. Together they
// show that it keeps the mode in force and does not fall back to the default.
INSTANTIATE_TEST_SUITE_P(Table, Modes,
                         ::testing::Values(ModeCase{"Default", {}, false},
                                           ModeCase{"Stream", {kStreamMode}, false},
                                           ModeCase{"SingleArray", {kSingleArrayMode}, true},
                                           ModeCase{"UnknownAfterSingleArray", {kSingleArrayMode, 77}, true},
                                           ModeCase{"UnknownAfterStream", {kSingleArrayMode, kStreamMode, 0}, false},
                                           ModeCase{"NegativeFirst", {-1}, false}),
                         [](const auto& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace zem::compress::test
