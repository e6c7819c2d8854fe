// The thirteen named settings: kept as given and read back, refused when
// misnamed or mistyped, and acting on the conversion where they mean something.
#include <cmath>
#include <ostream>

#include "converter_host.h"
#include "test_arrays.h"

namespace zem::compress::test {
namespace {

using convert::test::samplesOf;
using convert::test::sineArray;

// These four helpers fix the VARIANT type of a table entry, so a row can tell a switch given as
// Long 0 from one given as a Boolean.
atl::Variant Bool(bool v) { return atl::Variant::MakeBool(v); }
atl::Variant Long(LONG v) { return atl::Variant::MakeI4(v); }
atl::Variant Double(double v) { return atl::Variant::MakeR8(v); }
atl::Variant Text(const char* v) { return atl::Variant::MakeBstr(std::string_view(v)); }

// The BSTR belongs to the local variable and lives until the call has returned.
HRESULT Set(IZemAudioCompress3* converter, const OLECHAR* name, const atl::Variant& value) {
    atl::Bstr text(name);
    return converter->SetConverterParam(text.get(), *value);
}

// The value starts out empty and is returned even when the call fails, so callers who need to tell
// a failure from an unset setting must pass hr.
atl::Variant Get(IZemAudioCompress3* converter, const OLECHAR* name, HRESULT* hr = nullptr) {
    atl::Bstr text(name);
    atl::Variant value;
    const HRESULT result = converter->GetConverterParam(text.get(), value.put());
    if (hr) *hr = result;
    return value;
}

struct SettingCase {
    const OLECHAR* name;
    atl::Variant value;
};
std::ostream& operator<<(std::ostream& os, const SettingCase& c) { return os << atl::Bstr::ToUtf8(c.name); }

class Settings : public ConverterTest, public ::testing::WithParamInterface<SettingCase> {};

TEST_P(Settings, AreKeptAndReadBack) {
    const auto& c = GetParam();
    HRESULT hr = E_FAIL;
    // A known setting that was never set answers S_OK with VT_EMPTY, unlike an unknown name, which
    // is an error.
    EXPECT_EQ(Get(converter_.get(), c.name, &hr).vt(), VT_EMPTY) << "nothing before it is set";
    EXPECT_EQ(hr, S_OK);
    ASSERT_EQ(Set(converter_.get(), c.name, c.value), S_OK);
    const atl::Variant back = Get(converter_.get(), c.name, &hr);
    EXPECT_EQ(hr, S_OK);
    // The type must survive as well: a switch set with Long 0 comes back as VT_I4, not as a
    // Boolean. It is compared before the text below, where Long 4 and the text "4" would look the
    // same.
    ASSERT_EQ(back.vt(), c.value.vt());
    // ChangeType converts in place, so copies are converted and the table's value stays as it was.
    // Text gives one way to compare Booleans, longs, doubles and strings.
    atl::Variant backText(back), givenText(c.value);
    ASSERT_EQ(backText.ChangeType(VT_BSTR), S_OK);
    ASSERT_EQ(givenText.ChangeType(VT_BSTR), S_OK);
    EXPECT_EQ(atl::Bstr::CopyOf(backText->bstrVal).ToUtf8(), atl::Bstr::CopyOf(givenText->bstrVal).ToUtf8());
}

// Several rows give a setting in a form other than the obvious one, such as the gain as a Long or
// its switch as Long 0. Presets are taken both as a number and as text.
INSTANTIATE_TEST_SUITE_P(
    Table, Settings,
    ::testing::Values(SettingCase{u"ChannelsConfigDelayTime", Double(12.5)},
                      SettingCase{u"ChannelsConfigDelayEnabled", Bool(false)},
                      SettingCase{u"ChannelsConfigDbGain", Long(-3)},
                      SettingCase{u"ChannelsConfigDbGainEnabled", Long(0)},
                      SettingCase{u"ChannelsConfigDelayPreset", Long(4)},
                      SettingCase{u"ChannelsConfigDbGainPreset", Text("Cinema")},
                      SettingCase{u"ChannelsConfigReverbPreset", Text("Hall")},
                      SettingCase{u"ChannelsConfigLFEFrequency", Double(120.0)},
                      SettingCase{u"ChannelsConfigLFEEnabled", Bool(true)},
                      SettingCase{u"ChannelsConfigAsIsEnabled", Bool(false)},
                      SettingCase{u"CalibratePosition", Long(-7)},
                      SettingCase{u"RoomWidthHeight", Text("4.5x2.6")},
                      SettingCase{u"HighQualityResampling", Bool(true)}));

// The label is kept apart from the setting's name because that name may be null or empty and could
// not identify the case.
struct BadSettingCase {
    const char* label;
    const OLECHAR* name;  // nullptr: a null BSTR
    atl::Variant value;
    HRESULT expected;
};
std::ostream& operator<<(std::ostream& os, const BadSettingCase& c) { return os << c.label; }

class BadSettings : public ConverterTest, public ::testing::WithParamInterface<BadSettingCase> {};

TEST_P(BadSettings, AreRefusedAndLeaveTheValueBefore) {
    const auto& c = GetParam();
    // A gain set before a refused one must survive it.
    const bool known = c.name && std::u16string_view(c.name) == u"ChannelsConfigDbGain";
    if (known) {
        // Stored as a double, so the later checks can demand exactly that type and value.
        ASSERT_EQ(Set(converter_.get(), c.name, Double(-6.0)), S_OK);
    }
    // The default-constructed Bstr stands for the null name; the row with an empty name goes
    // through the other constructor.
    atl::Bstr name = c.name ? atl::Bstr(c.name) : atl::Bstr();
    EXPECT_EQ(converter_->SetConverterParam(name.get(), *c.value), c.expected);
    EXPECT_FALSE(LastErrorDescription().empty());
    if (known) {
        const atl::Variant kept = Get(converter_.get(), c.name);
        // The type is asserted before dblVal is read, because the members of a VARIANT share
        // storage.
        ASSERT_EQ(kept.vt(), VT_R8);
        EXPECT_EQ(kept->dblVal, -6.0);
    }
}

// Names that match no setting and numbers out of range give E_INVALIDARG, while values that can't
// serve as a number give DISP_E_TYPEMISMATCH. An empty VARIANT belongs to the second group,
// although OLE's own conversion would turn it into zero.
INSTANTIATE_TEST_SUITE_P(
    Table, BadSettings,
    ::testing::Values(BadSettingCase{"LowerCaseName", u"highqualityresampling", Bool(false), E_INVALIDARG},
                      BadSettingCase{"UnknownName", u"Loudness", Long(1), E_INVALIDARG},
                      BadSettingCase{"EmptyName", u"", Long(1), E_INVALIDARG},
                      BadSettingCase{"NullName", nullptr, Long(1), E_INVALIDARG},
                      BadSettingCase{"GainAboveRange", u"ChannelsConfigDbGain", Double(100.0), E_INVALIDARG},
                      BadSettingCase{"GainAsAWord", u"ChannelsConfigDbGain", Text("loud"), DISP_E_TYPEMISMATCH},
                      BadSettingCase{"GainEmpty", u"ChannelsConfigDbGain", atl::Variant(), DISP_E_TYPEMISMATCH}));

TEST_F(ConverterTest, UnknownNamesAreNotAnswered) {
    HRESULT hr = S_OK;
    const atl::Variant value = Get(converter_.get(), u"highqualityresampling", &hr);
    // The misspelling differs from a real setting only in case, so reading is as strict about
    // names as writing.
    EXPECT_EQ(hr, E_INVALIDARG);
    EXPECT_EQ(value.vt(), VT_EMPTY);
}

// Peak of a converted one-second 1 kHz sine at 0.5, after `settings`.
struct EffectCase {
    const char* name;
    std::vector<std::pair<const OLECHAR*, atl::Variant>> settings;
    double expectedPeak;
    size_t silentFrames;  // leading frames that must be silence
};
std::ostream& operator<<(std::ostream& os, const EffectCase& c) { return os << c.name; }

class Effects : public ConverterTest, public ::testing::WithParamInterface<EffectCase> {};

TEST_P(Effects, ActOnTheNextConversion) {
    const auto& c = GetParam();
    // Rate and channel count match the input below, so the peak is not disturbed by resampling or
    // mixing.
    ASSERT_EQ(converter_->SetTargetFormat(44100, 1, 24, 0), S_OK);
    ASSERT_EQ(converter_->SetConversionMode(kSingleArrayMode), S_OK);
    // Settings are applied in the order listed, before the array is converted.
    for (const auto& [name, value] : c.settings) ASSERT_EQ(Set(converter_.get(), name, value), S_OK);
    const auto samples = samplesOf(Convert(sineArray(44100, 1, 44100, 1000.0, 0.5)));
    ASSERT_GE(samples.size(), 44100u);
    double peak = 0;
    // At 44.1 samples per cycle the sine is sampled at 441 different phases, so the largest sample
    // falls well within 0.001 of the true peak.
    for (double s : samples) peak = std::max(peak, std::abs(s));
    EXPECT_NEAR(peak, c.expectedPeak, 0.001);
    for (size_t i = 0; i < c.silentFrames; ++i) ASSERT_EQ(samples[i], 0.0) << "frame " << i;
    if (c.silentFrames) {
        // Shows that the signal does follow the silence. Looking 10 frames further on, about a
        // quarter of a cycle, avoids a zero at the very start of the sine.
        EXPECT_NE(samples[c.silentFrames + 10], 0.0);
    }
}

// A gain of -6.0206 dB is a factor of 0.5, taking the peak from 0.5 to 0.25; 6 dB is a factor of
// 1.9953, giving 0.9976, just below full scale. A gain without its switch changes nothing. The
// delay of 10 ms at 44100 Hz is 441 frames.
INSTANTIATE_TEST_SUITE_P(
    Table, Effects,
    ::testing::Values(
        EffectCase{"Nothing", {}, 0.5, 0},
        EffectCase{"GainWithoutItsSwitch", {{u"ChannelsConfigDbGain", Double(-6.0206)}}, 0.5, 0},
        EffectCase{"GainMinusSixDb",
                   {{u"ChannelsConfigDbGain", Double(-6.0206)}, {u"ChannelsConfigDbGainEnabled", Bool(true)}},
                   0.25, 0},
        EffectCase{"GainAsLongAndSwitchAsText",
                   {{u"ChannelsConfigDbGain", Long(6)}, {u"ChannelsConfigDbGainEnabled", Text("True")}}, 0.9976,
                   0},
        EffectCase{"DelayTenMs",
                   {{u"ChannelsConfigDelayTime", Double(10.0)}, {u"ChannelsConfigDelayEnabled", Bool(true)}}, 0.5,
                   441}),
    [](const auto& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace zem::compress::test
