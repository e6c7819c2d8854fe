// The profile manager loads the stock profiles, refuses what is not a profile
// or cannot be encoded, and gives back the text of what it loaded.
#include <gtest/gtest.h>

#include <cstdlib>

#include "runtime_loader.h"
#include "zem/asf/utf16.h"
#include "zem/profile/profiles_file.h"
#include "zem/profile/prx.h"

namespace zem::wmf::test {
namespace {

using zem::atl::ComPtr;

// Returns null when the runtime has no such entry point or creation fails, so each test asserts
// the pointer before using it.
ComPtr<IWMProfileManager> newManager() {
    ComPtr<IWMProfileManager> manager;
    if (runtime().createProfileManager) {
        EXPECT_EQ(runtime().createProfileManager(manager.put()), S_OK);
    }
    return manager;
}

// Reads the profiles from the file named by ZEM_STOCK_PROFILES. A missing variable or an
// unreadable file records a failure and yields an empty list, which callers have to allow for.
std::vector<zem::profile::Profile> stockProfiles() {
    const char* path = std::getenv("ZEM_STOCK_PROFILES");
    EXPECT_NE(path, nullptr);
    if (!path) return {};
    auto file = zem::profile::loadProfilesFile(path);
    EXPECT_TRUE(file.ok()) << (file.ok() ? "" : file.error().message);
    return file.ok() ? file->profiles : std::vector<zem::profile::Profile>{};
}

// Sends each stock profile through the manager as text, compares every stream with the parsed
// original, then saves it and parses the result again.
TEST(ProfileManager, LoadsEveryStockProfile) {
    auto manager = newManager();
    ASSERT_TRUE(manager);
    const auto profiles = stockProfiles();
    ASSERT_FALSE(profiles.empty());
    for (const auto& expected : profiles) {
        SCOPED_TRACE(expected.name);
        const std::u16string text = zem::profile::renderProfileUtf16(expected);
        ComPtr<IWMProfile> profile;
        ASSERT_EQ(manager->LoadProfileByData(text.c_str(), profile.put()), S_OK);
        DWORD count = 0;
        ASSERT_EQ(profile->GetStreamCount(&count), S_OK);
        // Has to stop on a mismatch, because the loop uses the manager's count to index
        // expected.streams.
        ASSERT_EQ(count, expected.streams.size());
        for (DWORD i = 0; i < count; ++i) {
            ComPtr<IWMStreamConfig> config;
            ASSERT_EQ(profile->GetStream(i, config.put()), S_OK);
            WORD number = 0;
            DWORD bitrate = 0;
            GUID type;
            ASSERT_EQ(config->GetStreamNumber(&number), S_OK);
            ASSERT_EQ(config->GetBitrate(&bitrate), S_OK);
            ASSERT_EQ(config->GetStreamType(&type), S_OK);
            EXPECT_EQ(number, expected.streams[i].number);
            EXPECT_EQ(bitrate, expected.streams[i].bitrate);
            EXPECT_EQ(type, WMMEDIATYPE_Audio);
            WORD length = 0;
            // The first call only asks for the length, which counts the terminating null: a name
            // of 5 characters gives 6. The terminator is dropped by pop_back before the
            // comparison.
            ASSERT_EQ(config->GetStreamName(nullptr, &length), S_OK);
            std::u16string name(length, 0);
            ASSERT_EQ(config->GetStreamName(name.data(), &length), S_OK);
            name.pop_back();
            EXPECT_EQ(zem::asf::toUtf8(name), expected.streams[i].name);
            // The stream's media type carries the profile's wave format.
            ComPtr<IWMMediaProps> props;
            ASSERT_EQ(config->QueryInterface(IID_IWMMediaProps, props.put_void()), S_OK);
            DWORD size = 0;
            ASSERT_EQ(props->GetMediaType(nullptr, &size), S_OK);
            // Rounded up to whole 64-bit words, so that the structure and its pointers are
            // aligned.
            std::vector<uint64_t> block((size + 7) / 8);
            auto* mediaType = reinterpret_cast<WM_MEDIA_TYPE*>(block.data());
            ASSERT_EQ(props->GetMediaType(mediaType, &size), S_OK);
            // Makes sure the format is long enough before it is read as a WAVEFORMATEX.
            ASSERT_GE(mediaType->cbFormat, sizeof(WAVEFORMATEX));
            const auto* wave = reinterpret_cast<const WAVEFORMATEX*>(mediaType->pbFormat);
            EXPECT_EQ(wave->wFormatTag, expected.streams[i].waveFormat->formatTag);
            EXPECT_EQ(wave->nSamplesPerSec, expected.streams[i].waveFormat->samplesPerSec);
            EXPECT_EQ(wave->nChannels, expected.streams[i].waveFormat->channels);
        }
        // Saved and loaded again, it is the same profile.
        DWORD length = 0;
        ASSERT_EQ(manager->SaveProfile(profile.get(), nullptr, &length), S_OK);
        std::u16string saved(length, 0);
        ASSERT_EQ(manager->SaveProfile(profile.get(), saved.data(), &length), S_OK);
        // The saved length includes the terminating null, so the parser is given one character
        // less.
        auto reparsed = zem::profile::parseProfile(std::u16string_view(saved.data(), length - 1));
        ASSERT_TRUE(reparsed.ok());
        EXPECT_EQ(reparsed.value(), expected);
    }
}

struct Refused {
    std::string name;
    std::u16string text;
};

void PrintTo(const Refused& c, std::ostream* os) { *os << c.name; }

class ProfileRefused : public ::testing::TestWithParam<Refused> {};

// Besides failing, the load must leave the output pointer null, so that no half-built profile
// reaches the caller.
TEST_P(ProfileRefused, WithAFailure) {
    auto manager = newManager();
    ASSERT_TRUE(manager);
    ComPtr<IWMProfile> profile;
    EXPECT_TRUE(FAILED(manager->LoadProfileByData(GetParam().text.c_str(), profile.put())));
    EXPECT_FALSE(profile);
}

// Apart from the fixed texts, the cases are made from the first stock profile with a single change
// each, so the refusal can be put down to that change.
std::vector<Refused> refusedCases() {
    const auto stock = stockProfiles();
    std::string first = stock.empty() ? std::string() : zem::profile::renderProfile(stock.front());
    // Replaces the first occurrence only. If the searched text is absent, the profile stays as it
    // was and loads, failing the case, so the first stock profile must contain the attributes
    // replaced below.
    auto replaced = [&](const std::string& from, const std::string& to) {
        std::string text = first;
        if (auto at = text.find(from); at != std::string::npos) text.replace(at, from.size(), to);
        return zem::asf::fromUtf8(text);
    };
    return {
        {"empty", u""},
        {"words", u"this is no profile"},
        {"cut", zem::asf::fromUtf8(first.substr(0, first.size() / 2))},
        {"no_streams", u"<profile version=\"589824\" storageformat=\"1\" name=\"x\" description=\"\"></profile>"},
        {"unencodable_codec", replaced("wFormatTag=\"353\"", "wFormatTag=\"354\"")},
        {"unencodable_rate", replaced("nSamplesPerSec=\"44100\"", "nSamplesPerSec=\"44101\"")},
        {"bad_number", replaced("nChannels=\"2\"", "nChannels=\"two\"")},
    };
}

INSTANTIATE_TEST_SUITE_P(Texts, ProfileRefused, ::testing::ValuesIn(refusedCases()),
                         [](const auto& info) { return info.param.name; });

TEST(ProfileManager, EmptyProfileAndArguments) {
    auto manager = newManager();
    ASSERT_TRUE(manager);
    ComPtr<IWMProfile> profile;
    ASSERT_EQ(manager->CreateEmptyProfile(WMT_VER_9_0, profile.put()), S_OK);
    // Starts at a nonzero value, so the 0 below must come from the call.
    DWORD count = 9;
    ASSERT_EQ(profile->GetStreamCount(&count), S_OK);
    EXPECT_EQ(count, 0u);
    ComPtr<IWMStreamConfig> config;
    // With no streams even index 0 is out of range.
    EXPECT_EQ(profile->GetStream(0, config.put()), E_INVALIDARG);
    EXPECT_EQ(manager->LoadProfileByData(nullptr, profile.put()), E_INVALIDARG);
    // The text is no profile either, but E_POINTER is expected: the missing output pointer takes
    // precedence over the bad text. A null text, by contrast, counts as an invalid argument.
    EXPECT_EQ(manager->LoadProfileByData(u"x", nullptr), E_POINTER);
    DWORD length = 0;
    EXPECT_EQ(manager->SaveProfile(nullptr, nullptr, &length), E_POINTER);
}

}  // namespace
}  // namespace zem::wmf::test
