/*
 * Checks how Converter treats its named parameters: an accepted value reads back as given, a
 * refused one leaves the earlier value in place, and gain and delay change the converted samples.
 * The store and refusal tests talk only to setParameter and parameter. The acting tests set a
 * target format, then the parameters, and then convert an array of one constant level. With such
 * input, a zero in the output can only be delay and another level can only be gain.
 */
#include <gtest/gtest.h>

#include <ostream>

#include <cmath>

#include "test_arrays.h"

namespace zem::convert::test {
namespace {

struct StoreCase {
    const char* name;
    ParameterValue value;
};

// GoogleTest finds this operator by argument-dependent lookup and prints the case name when a test
// fails, instead of a dump of the object's bytes. It must stay in the namespace of StoreCase to be
// found.
std::ostream& operator<<(std::ostream& os, const StoreCase& c) { return os << c.name; }

class ParameterStore : public ::testing::TestWithParam<StoreCase> {};

TEST_P(ParameterStore, KeepsTheValueAsGiven) {
    Converter converter;
    const auto& c = GetParam();
    ASSERT_EQ(converter.setParameter(c.name, c.value), ConvertError::None);
    // Stops the test on an empty optional, because the next line dereferences it.
    ASSERT_TRUE(converter.parameter(c.name).has_value());
    EXPECT_EQ(*converter.parameter(c.name), c.value);
}

// The lambda turns each parameter name into a test name, so the names here must be unique and made
// of letters, digits or underscores. The values cover double, bool and int32_t, and presets appear
// both as integers and as 2.0.
INSTANTIATE_TEST_SUITE_P(Table, ParameterStore,
                         ::testing::Values(StoreCase{"ChannelsConfigDelayTime", 12.5},
                                           StoreCase{"ChannelsConfigDelayEnabled", true},
                                           StoreCase{"ChannelsConfigDbGain", int32_t{-3}},
                                           StoreCase{"ChannelsConfigDbGainEnabled", int32_t{1}},
                                           StoreCase{"ChannelsConfigDelayPreset", int32_t{4}},
                                           StoreCase{"ChannelsConfigDbGainPreset", 2.0},
                                           StoreCase{"ChannelsConfigReverbPreset", int32_t{7}},
                                           StoreCase{"ChannelsConfigLFEFrequency", 120.0},
                                           StoreCase{"ChannelsConfigLFEEnabled", false},
                                           StoreCase{"ChannelsConfigAsIsEnabled", true},
                                           StoreCase{"CalibratePosition", int32_t{-1}},
                                           StoreCase{"RoomWidthHeight", 3.75},
                                           StoreCase{"HighQualityResampling", false}),
                         [](const auto& info) { return std::string(info.param.name); });

// The label is separate from the parameter name because several rows share a name and one name is
// empty, while GoogleTest needs unique, non-empty test names.
struct RefusedSettingCase {
    const char* label;
    const char* name;
    ParameterValue value;
    ConvertError expected;
};

std::ostream& operator<<(std::ostream& os, const RefusedSettingCase& c) { return os << c.label; }

class ParameterRefusal : public ::testing::TestWithParam<RefusedSettingCase> {};

TEST_P(ParameterRefusal, KeepsThePreviousValue) {
    Converter converter;
    const auto& c = GetParam();
    // Only a known parameter can hold an earlier value, so the test first asks whether the name
    // exists. An unknown name must still read back as empty after the refusal.
    const bool known = findParameter(c.name).has_value();
    if (known) {
        // The value 1.0 has to be acceptable for every known parameter in the table, here the gain
        // and the delay time. It also differs from each refused value used with them, so an
        // overwrite would show.
        ASSERT_EQ(converter.setParameter(c.name, 1.0), ConvertError::None);
    }
    EXPECT_EQ(converter.setParameter(c.name, c.value), c.expected);
    if (known) {
        EXPECT_EQ(*converter.parameter(c.name), ParameterValue{1.0});
    } else {
        EXPECT_FALSE(converter.parameter(c.name).has_value());
    }
}

// The -1 for the delay is an int32_t and must fail on range, not on type. NaN compares false with
// every bound, so a check that only asks "below the minimum or above the maximum" would let it
// through. A gain of 40.5 is refused here, while the acting table below relies on 40.0 being
// accepted. The "highqualityresampling" row shows that names are case-sensitive.
INSTANTIATE_TEST_SUITE_P(
    Table, ParameterRefusal,
    ::testing::Values(RefusedSettingCase{"Unknown", "Volume", 1.0, ConvertError::UnknownParameter},
                      RefusedSettingCase{"Empty", "", 1.0, ConvertError::UnknownParameter},
                      RefusedSettingCase{"OtherCase", "highqualityresampling", true, ConvertError::UnknownParameter},
                      RefusedSettingCase{"GainAsBool", "ChannelsConfigDbGain", true, ConvertError::ParameterTypeMismatch},
                      RefusedSettingCase{"GainTooHigh", "ChannelsConfigDbGain", 40.5, ConvertError::ParameterOutOfRange},
                      RefusedSettingCase{"GainNaN", "ChannelsConfigDbGain", std::nan(""), ConvertError::ParameterOutOfRange},
                      RefusedSettingCase{"DelayNegative", "ChannelsConfigDelayTime", int32_t{-1},
                                         ConvertError::ParameterOutOfRange},
                      RefusedSettingCase{"DelayTooLong", "ChannelsConfigDelayTime", 5000.5,
                                         ConvertError::ParameterOutOfRange}),
    [](const auto& info) { return std::string(info.param.label); });

std::vector<uint8_t> constantArray(uint32_t rate, int16_t value, size_t frames) {
    std::vector<uint8_t> pcm;
    for (size_t i = 0; i < frames; ++i) putInteger(pcm, 16, value);
    return arrayOf(Header{.channels = 1, .rate = rate, .bits = 16}, pcm);
}

// The settings are a list of pairs and not a map because their order counts and a name may appear
// twice, as in DelaySwitchedOff, where the last value wins.
struct ActingCase {
    const char* name;
    std::vector<std::pair<const char*, ParameterValue>> settings;
    size_t silentFrames;  // leading silence expected
    int64_t level;        // every other frame, 16-bit
};

std::ostream& operator<<(std::ostream& os, const ActingCase& c) { return os << c.name; }

class ActingParameter : public ::testing::TestWithParam<ActingCase> {};

TEST_P(ActingParameter, ShapesTheOutput) {
    const auto& c = GetParam();
    Converter converter;
    ASSERT_EQ(converter.setTargetFormat(target(8000, 1, 16)), ConvertError::None);
    for (const auto& [name, value] : c.settings) ASSERT_EQ(converter.setParameter(name, value), ConvertError::None);
    // Input and target are both 8000 Hz, mono and 16-bit, so all frames are expected from this one
    // call, without a flush.
    const auto result = converter.convert(constantArray(8000, 10000, 100));
    ASSERT_EQ(result.error, ConvertError::None);
    const auto parsed = parseAudioArray(result.array);
    // Delay adds frames and does not push any out: 10 ms at 8000 Hz is 80 silent frames, so 100
    // frames in give 180 out.
    ASSERT_EQ(parsed.array.frameCount(), c.silentFrames + 100);
    for (size_t i = 0; i < parsed.array.frameCount(); ++i)
        ASSERT_EQ(readInteger(parsed.array.pcm, i, 16), i < c.silentFrames ? 0 : c.level) << "frame " << i;
}

// Gain multiplies by 10^(dB/20). For -6 dB that is 0.50119, so 10000 becomes 5012 after rounding;
// for +6 dB it is 1.99526, giving 19953. At 40 dB the factor is 100, and 1000000 clips to 32767.
// Gain and delay act only with their Enabled switch on, which int32_t{1} sets as well as true.
INSTANTIATE_TEST_SUITE_P(
    Table, ActingParameter,
    ::testing::Values(ActingCase{"NothingSet", {}, 0, 10000},
                      ActingCase{"GainWithoutSwitch", {{"ChannelsConfigDbGain", -6.0}}, 0, 10000},
                      ActingCase{"GainMinus6dB", {{"ChannelsConfigDbGain", -6.0}, {"ChannelsConfigDbGainEnabled", true}},
                                 0, 5012},
                      ActingCase{"GainPlus6dBAsLong",
                                 {{"ChannelsConfigDbGain", int32_t{6}}, {"ChannelsConfigDbGainEnabled", int32_t{1}}},
                                 0, 19953},
                      ActingCase{"GainClipsAtFullScale",
                                 {{"ChannelsConfigDbGain", 40.0}, {"ChannelsConfigDbGainEnabled", true}}, 0, 32767},
                      ActingCase{"DelayWithoutSwitch", {{"ChannelsConfigDelayTime", 10.0}}, 0, 10000},
                      ActingCase{"Delay10ms", {{"ChannelsConfigDelayTime", 10.0}, {"ChannelsConfigDelayEnabled", true}},
                                 80, 10000},
                      ActingCase{"DelaySwitchedOff",
                                 {{"ChannelsConfigDelayTime", 10.0},
                                  {"ChannelsConfigDelayEnabled", true},
                                  {"ChannelsConfigDelayEnabled", false}},
                                 0, 10000},
                      ActingCase{"StoredOnlySettings",
                                 {{"ChannelsConfigReverbPreset", int32_t{3}},
                                  {"ChannelsConfigLFEEnabled", true},
                                  {"RoomWidthHeight", 4.0}},
                                 0, 10000}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(ActingParameter, GainChangeActsFromTheNextArray) {
    Converter converter;
    ASSERT_EQ(converter.setTargetFormat(target(8000, 1, 16)), ConvertError::None);
    // The switch is turned on before any gain is given, so the first array also shows that the
    // initial gain leaves samples unchanged.
    ASSERT_EQ(converter.setParameter("ChannelsConfigDbGainEnabled", true), ConvertError::None);
    const auto before = converter.convert(constantArray(8000, 10000, 4));
    ASSERT_EQ(converter.setParameter("ChannelsConfigDbGain", -20.0), ConvertError::None);
    const auto after = converter.convert(constantArray(8000, 10000, 4));
    // Compares the last frame before the change with the first one after it, so a gradual change
    // would fail. At -20 dB the factor is 0.1, which turns 10000 into 1000.
    EXPECT_EQ(readInteger(parseAudioArray(before.array).array.pcm, 3, 16), 10000);
    EXPECT_EQ(readInteger(parseAudioArray(after.array).array.pcm, 0, 16), 1000);
}

TEST(ActingParameter, DelayComesOnceAtTheStartOfAStream) {
    Converter converter;
    ASSERT_EQ(converter.setTargetFormat(target(8000, 1, 16)), ConvertError::None);
    ASSERT_EQ(converter.setParameter("ChannelsConfigDelayTime", 1.0), ConvertError::None);
    ASSERT_EQ(converter.setParameter("ChannelsConfigDelayEnabled", true), ConvertError::None);
    const auto frames = [](const ConvertResult& r) { return parseAudioArray(r.array).array.frameCount(); };
    const auto array = constantArray(8000, 7, 4);
    // These calls share one converter, so their order matters. A delay of 1 ms at 8000 Hz is 8
    // frames, added to the first array of the stream but not to the second.
    EXPECT_EQ(frames(converter.convert(array)), 8u + 4u);
    EXPECT_EQ(frames(converter.convert(array)), 4u);
    EXPECT_EQ(frames(converter.flush()), 0u);
    // After a flush the next array starts a stream of its own, delayed again.
    EXPECT_EQ(frames(converter.convert(array)), 8u + 4u);
}

}  // namespace
}  // namespace zem::convert::test
