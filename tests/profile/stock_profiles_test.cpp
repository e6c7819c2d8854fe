// The committed stock profiles file, and profiles files in general.
#include <set>
#include <string>
#include <tuple>

#include <gtest/gtest.h>

#include "prx_texts.h"
#include "zem/profile/encoder_capability.h"
#include "zem/profile/profiles_file.h"
#include "zem/profile/prx.h"

namespace zem::profile::test {
namespace {

using Settings = std::tuple<uint16_t, uint32_t, uint16_t, uint32_t>;  // tag, rate, channels, bit rate

// Reduces a profile to what sets one choice apart from another. at() throws if there is no stream,
// but the wave format is dereferenced unchecked and must be present.
Settings settingsOf(const Profile& p) {
    const StreamConfig& s = p.streams.at(0);
    return {s.waveFormat->formatTag, s.waveFormat->samplesPerSec, s.waveFormat->channels, s.bitrate};
}

class StockProfiles : public ::testing::Test {
protected:
    // Loads the file anew for each test. A fatal failure here makes gtest skip the test body, so
    // the tests never run on an empty `file_` left by a failed load.
    void SetUp() override {
        auto loaded = loadProfilesFile(ZEM_STOCK_PROFILES_FILE);
        ASSERT_TRUE(loaded.ok()) << loaded.error().message;
        file_ = std::move(*loaded);
    }
    ProfilesFile file_;
};

// The order of the file carries meaning: its first profile is the default, so sorting or inserting
// above it changes which one that is.
TEST_F(StockProfiles, DefaultComesFirst) {
    ASSERT_FALSE(file_.profiles.empty());
    EXPECT_EQ(settingsOf(file_.profiles[0]), (Settings{kFormatTagWma2, 44100, 2, 128000}));
    EXPECT_EQ(file_.profiles[0].name, "Windows Media Audio 2 128 kbps, 44 kHz, stereo CBR");
}

// Four rates, two channel counts and nine bit rates give 72 WMA 2 choices, and the four below make
// 76. Comparing whole sets catches a choice that is missing as well as one that was added, so a
// change to the stock file needs a change here.
TEST_F(StockProfiles, OffersTheExpectedChoices) {
    std::set<Settings> expected;
    for (uint32_t rate : {22050u, 32000u, 44100u, 48000u})
        for (uint16_t channels : {1, 2})
            for (uint32_t kbps : {32u, 40u, 48u, 64u, 80u, 96u, 128u, 160u, 192u})
                expected.insert({kFormatTagWma2, rate, channels, kbps * 1000});
    expected.insert({kFormatTagWma1, 44100, 2, 64000});
    expected.insert({kFormatTagPcm, 44100, 2, 1411200});
    expected.insert({kFormatTagWmaLossless, 44100, 2, 1152000});
    expected.insert({kFormatTagWmaLossless, 48000, 2, 1880816});

    std::set<Settings> offered;
    // insert() reports false for settings already seen. Without this check the set would swallow a
    // second profile with the same settings and the comparison would still pass.
    for (const Profile& p : file_.profiles) EXPECT_TRUE(offered.insert(settingsOf(p)).second) << p.name;
    EXPECT_EQ(offered, expected);
}

// Uses EXPECT, so one run reports every stock profile that disagrees with the encoder and not just
// the first.
TEST_F(StockProfiles, EveryProfileIsWhatTheEncoderWrites) {
    for (const Profile& p : file_.profiles) {
        const Status checked = checkEncodable(p, defaultEncoderCapability);
        EXPECT_TRUE(checked.ok()) << p.name << ": " << checked.error().message;
    }
}

// The name check covers what the settings check cannot: two different choices under one name. The
// round trip goes through the single-profile text, not the profiles file, and compares the whole
// model.
TEST_F(StockProfiles, NamesAreUniqueAndProfileDataReadsBack) {
    std::set<std::string> names;
    for (const Profile& p : file_.profiles) {
        EXPECT_FALSE(p.name.empty());
        EXPECT_TRUE(names.insert(p.name).second) << "duplicate name " << p.name;
        const std::string profileData = renderProfile(p);
        const auto reread = parseProfile(std::string_view(profileData));
        ASSERT_TRUE(reread.ok()) << p.name << ": " << reread.error().message;
        EXPECT_EQ(*reread, p);
    }
}

// The three profiles have 10, 4 and 0 bytes of codec data, so the empty case makes the trip too.
// They also share one name, as the helpers leave it unchanged: unique names are a rule of the
// stock file and not of the format.
TEST(ProfilesFileFormat, RendersAndReadsBack) {
    const ProfilesFile file{{wma2Profile(), wma1Profile(), pcmProfile()}};
    const std::string text = renderProfilesFile(file);
    EXPECT_TRUE(text.starts_with("<?xml")) << text;
    const auto parsed = parseProfilesFile(text);
    ASSERT_TRUE(parsed.ok()) << parsed.error().message;
    EXPECT_EQ(*parsed, file);
}

// `messagePart` is a fragment of the error and must not be null, unlike in a table that also holds
// accepted cases.
struct RefusedFile {
    const char* label;
    std::string text;
    const char* messagePart;
};

class RefusedProfilesFile : public ::testing::TestWithParam<RefusedFile> {};

TEST_P(RefusedProfilesFile, SaysWhy) {
    const auto parsed = parseProfilesFile(GetParam().text);
    ASSERT_FALSE(parsed.ok()) << GetParam().label;
    EXPECT_NE(parsed.error().message.find(GetParam().messagePart), std::string::npos)
        << GetParam().label << ": message was \"" << parsed.error().message << "\"";
}

// The rows go from the outside in: an empty list, the wrong root element, elements left open, then
// a fault inside one profile. In the last the first profile is valid, so the message has to count
// to the second, starting from 1.
INSTANTIATE_TEST_SUITE_P(
    Table, RefusedProfilesFile,
    ::testing::Values(RefusedFile{"no profiles", "<profiles/>", "holds no profile"},
                      RefusedFile{"a single profile text", std::string(kWma2Text), "root element is <profile>"},
                      RefusedFile{"not XML", "<profiles><profile>", "not well-formed"},
                      RefusedFile{"a bad second profile",
                                  "<profiles>" + std::string(kWma2Text) +
                                      wma2TextWith(R"(nChannels="2")", R"(nChannels="0")") + "</profiles>",
                                  "profile 2: stream 1"}),
    [](const auto& info) { return "case" + std::to_string(info.index); });

// The error has to repeat the path, so that the user can tell which file could not be read.
TEST(ProfilesFileFormat, MissingFileIsAnError) {
    const auto loaded = loadProfilesFile("/nonexistent/stock.prxs");
    ASSERT_FALSE(loaded.ok());
    EXPECT_NE(loaded.error().message.find("/nonexistent/stock.prxs"), std::string::npos);
}

}  // namespace
}  // namespace zem::profile::test
