/*
 * Converts one mono frame at a time between sample sizes and checks the exact stored result.
 * monoArray turns a table row into an input array, and the test converts it, parses the output and
 * reads its only sample. Input and target share the rate of 8000 Hz, so only scaling, rounding and
 * clipping can change the value.
 */
#include <gtest/gtest.h>

#include <ostream>

#include <bit>
#include <cmath>
#include <limits>

#include "test_arrays.h"

namespace zem::convert::test {
namespace {

enum class In { U8, S16, S24, S32, S24In32, F32 };

// Only one of raw and value counts in a row, chosen by the input kind; the other is set to 0.
// Stored 8-bit samples are offset by 128, so silence is 0x80 and not 0.
struct SizeCase {
    const char* name;
    In input;
    int64_t raw;  // integer input as stored (8-bit unsigned); float input: see value
    double value; // float input
    int32_t outputBits;
    int64_t expected;  // output as stored (8-bit unsigned)
};

std::ostream& operator<<(std::ostream& os, const SizeCase& c) { return os << c.name; }

std::vector<uint8_t> monoArray(const SizeCase& c) {
    std::vector<uint8_t> pcm;
    Header h{.channels = 1, .rate = 8000};
    switch (c.input) {
    case In::U8: h.bits = 8; putInteger(pcm, 8, c.raw); break;
    case In::S16: h.bits = 16; putInteger(pcm, 16, c.raw); break;
    case In::S24: h.bits = 24; putInteger(pcm, 24, c.raw); break;
    case In::S32: h.bits = 32; putInteger(pcm, 32, c.raw); break;
    case In::S24In32:
        // The 24 valid bits sit at the top of the 32-bit container, and raw is the whole
        // container. Full scale is therefore 0x7FFFFF00, with the low byte empty.
        h = Header{.tag = kExtensible, .channels = 1, .rate = 8000, .bits = 32, .validBits = 24, .mask = 0x4};
        putInteger(pcm, 32, c.raw);
        break;
    case In::F32:
        h.tag = kFloat;
        h.bits = 32;
        // Writes the bit pattern of the float, not its numeric value: 0.5 is stored as 0x3F000000.
        putInteger(pcm, 32, std::bit_cast<uint32_t>(static_cast<float>(c.value)));
        break;
    }
    return arrayOf(h, pcm);
}

class SampleSize : public ::testing::TestWithParam<SizeCase> {};

TEST_P(SampleSize, RequantisesWithRoundingAndClipping) {
    const auto& c = GetParam();
    Converter converter;
    ASSERT_EQ(converter.setTargetFormat(target(8000, 1, c.outputBits)), ConvertError::None);
    const auto result = converter.convert(monoArray(c));
    ASSERT_EQ(result.error, ConvertError::None) << describe(result.error);
    const auto parsed = parseAudioArray(result.array);
    ASSERT_EQ(parsed.error, ConvertError::None);
    ASSERT_EQ(parsed.array.format.bitsPerSample, c.outputBits);
    // Exactly one frame must come out without a flush, so the read of index 0 below stays in
    // range.
    ASSERT_EQ(parsed.array.frameCount(), 1u);
    EXPECT_EQ(readInteger(parsed.array.pcm, 0, c.outputBits), c.expected);
}

// Widened to int64_t to match the raw and expected fields.
constexpr int64_t kMin32 = std::numeric_limits<int32_t>::min();
constexpr int64_t kMax32 = std::numeric_limits<int32_t>::max();
constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();
constexpr double kInf = std::numeric_limits<double>::infinity();

// A sample is scaled by the ratio of full scales, rounded with ties to even, then clipped. From 16
// to 8 bits the divisor is 256: 128 gives 0.5, rounds to 0 and is stored as 128, while 384 gives
// 1.5, rounds to 2 and is stored as 130. The top value 32767 gives 127.996, rounds to 128 and
// clips to 127, stored as 255. Upwards nothing is rounded: 8-bit 0xFF is 127, times 256 is 32512.
// Float 0.25 to 8 bits is 32, stored as 160. NaN becomes silence, while infinities clip.
INSTANTIATE_TEST_SUITE_P(
    Table, SampleSize,
    ::testing::Values(
        // 8-bit unsigned input
        SizeCase{"U8FloorTo16", In::U8, 0x00, 0, 16, -32768},
        SizeCase{"U8TopTo16", In::U8, 0xFF, 0, 16, 32512},
        SizeCase{"U8SilenceTo24", In::U8, 0x80, 0, 24, 0},
        SizeCase{"U8HalfTo32", In::U8, 0xC0, 0, 32, 1073741824},
        SizeCase{"U8Same", In::U8, 0x37, 0, 8, 0x37},
        // 16-bit input
        SizeCase{"S16TopTo8Clips", In::S16, 32767, 0, 8, 255},
        SizeCase{"S16FloorTo8", In::S16, -32768, 0, 8, 0},
        SizeCase{"S16HalfTo8", In::S16, 16384, 0, 8, 192},
        SizeCase{"S16TieTo8RoundsToEven", In::S16, 128, 0, 8, 128},
        SizeCase{"S16OddTieTo8RoundsUp", In::S16, 384, 0, 8, 130},
        SizeCase{"S16NegativeTo8", In::S16, -300, 0, 8, 127},
        SizeCase{"S16TopTo24", In::S16, 32767, 0, 24, 8388352},
        SizeCase{"S16MinusOneTo32", In::S16, -1, 0, 32, -65536},
        SizeCase{"S16Same", In::S16, -12345, 0, 16, -12345},
        // 24-bit input
        SizeCase{"S24TopTo16Clips", In::S24, 8388607, 0, 16, 32767},
        SizeCase{"S24JustBelowTopTo16", In::S24, 0x7FFF7F, 0, 16, 32767},
        SizeCase{"S24FloorTo16", In::S24, -8388608, 0, 16, -32768},
        SizeCase{"S24HalfStepTo16", In::S24, 128, 0, 16, 0},
        SizeCase{"S24StepAndHalfTo16", In::S24, 384, 0, 16, 2},
        SizeCase{"S24NegativeStepAndHalfTo16", In::S24, -384, 0, 16, -2},
        SizeCase{"S24TopTo8", In::S24, 8388607, 0, 8, 255},
        SizeCase{"S24TopTo32", In::S24, 8388607, 0, 32, 2147483392},
        // 32-bit input
        SizeCase{"S32TopTo24Clips", In::S32, kMax32, 0, 24, 8388607},
        SizeCase{"S32FloorTo16", In::S32, kMin32, 0, 16, -32768},
        SizeCase{"S32ThreeStepsTo16", In::S32, 3 * 65536, 0, 16, 3},
        SizeCase{"S32FloorTo8", In::S32, kMin32, 0, 8, 0},
        SizeCase{"S32Same", In::S32, kMax32 - 1, 0, 32, kMax32 - 1},
        SizeCase{"S24In32TopTo16", In::S24In32, 0x7FFFFF00, 0, 16, 32767},
        // float input
        SizeCase{"FloatOneTo16Clips", In::F32, 0, 1.0, 16, 32767},
        SizeCase{"FloatMinusOneTo16", In::F32, 0, -1.0, 16, -32768},
        SizeCase{"FloatOverTo24Clips", In::F32, 0, 1.5, 24, 8388607},
        SizeCase{"FloatUnderTo32Clips", In::F32, 0, -1.5, 32, kMin32},
        SizeCase{"FloatHalfTo32", In::F32, 0, 0.5, 32, 1073741824},
        SizeCase{"FloatQuarterTo8", In::F32, 0, 0.25, 8, 160},
        SizeCase{"FloatNaNIsSilence", In::F32, 0, kNaN, 16, 0},
        SizeCase{"FloatInfinityClips", In::F32, 0, kInf, 16, 32767},
        SizeCase{"FloatMinusInfinityClips", In::F32, 0, -kInf, 24, -8388608}),
    [](const auto& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace zem::convert::test
