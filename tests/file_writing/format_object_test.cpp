// The host's format object: the stock profiles by default, a profile chosen by
// number, other profile files, and the wave format of the chosen profile.
#include <gtest/gtest.h>

#include <fstream>

#include "hostkit/audio_format_wma.h"
#include "writing_support.h"

namespace zem::file::test {
namespace {

// Drives the host's format object directly: its default profile, choice by number, replacement of
// the profile list from a file, and the wave format derived from the chosen profile. The object
// comes from a plain creation function, so these tests need no registered components. They share
// no object, but the profile file test takes its text from a stock object and feeds it to a second
// one through the scratch folder.
ComPtr<IAudioFormatWMA> newFormat() {
    ComPtr<IAudioFormatWMA> format;
    EXPECT_EQ(zem::hostkit::CreateAudioFormatWMA(format.put()), S_OK);
    return format;
}

// The name is copied into a string of its own, because the BSTR that holds it is freed on return.
std::u16string profileName(IAudioFormatWMA* format) {
    atl::Bstr name;
    EXPECT_EQ(format->get_ProfileName(name.put()), S_OK);
    return std::u16string(name.view());
}

TEST(FormatObject, DefaultsToTheStockProfilesAndTheirFirst) {
    auto format = newFormat();
    // The number starts at -5, which is neither the expected 0 nor the -1 that stands for no
    // profile, so a getter that leaves it alone is noticed.
    LONG count = 0, number = -5;
    ASSERT_EQ(format->get_ProfileCount(&count), S_OK);
    // A lower bound, so that adding stock profiles does not break the test.
    EXPECT_GE(count, 70);
    ASSERT_EQ(format->get_ProfileNum(&number), S_OK);
    EXPECT_EQ(number, 0);
    EXPECT_EQ(profileName(format.get()), u"Windows Media Audio 2 128 kbps, 44 kHz, stereo CBR");

    ComPtr<IAudioFormat> wave;
    ASSERT_EQ(format->GetAudioFormat(wave.put()), S_OK);
    LONG tag = 0, channels = 0, rate = 0, blockAlign = 0, avg = 0, extra = 0;
    wave->get_FormatTag(&tag);
    wave->get_Channels(&channels);
    wave->get_SampleRate(&rate);
    wave->get_BlockAlign(&blockAlign);
    wave->get_AvgBytesPerSec(&avg);
    wave->get_ExtraDataSize(&extra);
    // 0x161 is the Windows Media Audio 2 tag, 353 in decimal as the profile text writes it.
    EXPECT_EQ(tag, 0x161);
    EXPECT_EQ(channels, 2);
    EXPECT_EQ(rate, 44100);
    // One block of 2048 frames at 44100 Hz lasts about 46.4 ms; at 16000 bytes per second that is
    // 743.04 bytes, cut to 743.
    EXPECT_EQ(blockAlign, 743);
    // 128 kbps divided by 8 bits is 16000 bytes per second.
    EXPECT_EQ(avg, 16000);
    EXPECT_EQ(extra, 10);
}

TEST(FormatObject, ProfileNumbersOutsideTheFileAreRefused) {
    auto format = newFormat();
    LONG count = 0;
    ASSERT_EQ(format->get_ProfileCount(&count), S_OK);
    const struct {
        LONG number;
        // The valid range runs from -1, no profile, to count - 1; the values just beyond both ends
        // are refused.
        HRESULT expected;
    } cases[] = {{-1, S_OK}, {0, S_OK}, {count - 1, S_OK}, {count, E_INVALIDARG}, {-2, E_INVALIDARG}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.number);
        // Starting from 3 in each round shows that a refused number leaves the earlier choice in
        // place.
        ASSERT_EQ(format->put_ProfileNum(3), S_OK);
        EXPECT_EQ(format->put_ProfileNum(c.number), c.expected);
        LONG number = 0;
        format->get_ProfileNum(&number);
        EXPECT_EQ(number, SUCCEEDED(c.expected) ? c.number : 3);
    }
    ASSERT_EQ(format->put_ProfileNum(-1), S_OK);
    atl::Bstr data;
    EXPECT_EQ(format->get_ProfileData(data.put()), S_OK);
    // With no profile chosen the call still succeeds and hands out a null string, so callers must
    // check the pointer as well as the result.
    EXPECT_EQ(data.get(), nullptr);
}

TEST(FormatObject, OtherProfileFiles) {
    auto stock = newFormat();
    ASSERT_EQ(stock->put_ProfileNum(zem::hostkit::FindProfile(stock.get(), u"PCM 44 kHz, 16 bit, stereo")), S_OK);
    atl::Bstr text;
    ASSERT_EQ(stock->get_ProfileData(text.put()), S_OK);
    const auto single = scratchDir() / "one.prx";
    {
        // The inner block closes the stream, so the text is on disk before the format object reads
        // it.
        std::ofstream out(single, std::ios::binary);
        out << text.ToUtf8();
    }
    const auto broken = scratchDir() / "broken.prxs";
    {
        std::ofstream out(broken, std::ios::binary);
        // The inner profile element is never closed, so the text is not well-formed XML.
        out << "<profiles><profile name=\"x\"></profiles>";
    }
    auto format = newFormat();
    EXPECT_EQ(format->put_ProfilesFile(atl::Bstr(single.string()).get()), S_OK);
    LONG count = 0;
    format->get_ProfileCount(&count);
    // A file holding the text of a single profile counts as a list of one, and its profile is the
    // chosen one without a call to put_ProfileNum.
    EXPECT_EQ(count, 1);
    EXPECT_EQ(profileName(format.get()), u"PCM 44 kHz, 16 bit, stereo");
    // A file that cannot be read leaves the profiles as they were, and says why.
    for (const auto& bad : {broken, scratchDir() / "missing.prxs"}) {
        EXPECT_EQ(format->put_ProfilesFile(atl::Bstr(bad.string()).get()), E_INVALIDARG);
        EXPECT_NE(takeErrorObject().description.find(u"profiles file"), std::u16string::npos);
        format->get_ProfileCount(&count);
        EXPECT_EQ(count, 1);
    }
}

}  // namespace
}  // namespace zem::file::test
