// Rendering: what is rendered reads back as the same profile, in UTF-8 and UTF-16.
#include <functional>
#include <string>

#include <gtest/gtest.h>

#include "prx_texts.h"
#include "zem/profile/prx.h"

namespace zem::profile::test {
namespace {

// Renders models to text, parses the text and expects an equal model back, once in UTF-8 and once
// in UTF-16. The cases share one table whose rows stress escaping, wide characters, extreme
// numbers and a second stream. Further tests check the form of the rendered text, UTF-16 input
// with byte order mark and surrogates, and models that validateProfile must refuse because no text
// could hold them.
struct RoundTripCase {
    const char* label;
    std::function<Profile()> make;
};

const RoundTripCase kRoundTripCases[] = {
    {"WMA 2", wma2Profile},
    {"WMA 1", wma1Profile},
    {"PCM", pcmProfile},
    {"characters XML must escape",
     [] {
         Profile p = wma2Profile();
         p.name = R"(<"Rock" & 'Roll'>)";
         // An XML parser turns a literal line break or tab in an attribute into a space, so these
         // survive only if written as character references.
         p.description = "line one\nline two\ttabbed\r\nend";
         p.streams[0].name = "  leading and trailing spaces  ";
         return p;
     }},
    {"text beyond the basic plane",
     [] {
         Profile p = wma2Profile();
         // The literal is split because a hex escape takes in all hex digits that follow, and "e"
         // is one.
         p.name = "Gr\xC3\xBC\xC3\x9F" "e \xE2\x99\xAA \xF0\x9D\x84\x9E";
         p.streams[0].languageId = "de-de";
         return p;
     }},
    {"empty texts and extreme numbers",
     [] {
         Profile p = wma2Profile();
         p.name.clear();
         p.description.clear();
         p.version = 0xFFFFFFFF;
         p.storageFormat = 0;
         StreamConfig& s = p.streams[0];
         s.name.clear();
         s.inputName.clear();
         s.languageId.clear();
         s.number = kMaxStreamNumber;
         s.bitrate = 0xFFFFFFFF;
         s.bufferWindowMs = kBufferWindowDefault;
         s.reliableTransport = true;
         s.decoderComplexity = "AU";
         s.sampleSize = 0xFFFFFFFF;
         // 65535 bytes, the most a 16-bit size field can state; in the text they become 131070 hex
         // digits.
         s.waveFormat->codecData.assign(0xFFFF, 0xA5);
         return p;
     }},
    {"a script stream beside the audio",
     [] {
         Profile p = wma2Profile();
         p.streams.push_back(scriptStream(2));
         return p;
     }},
};

class RoundTrip : public ::testing::TestWithParam<RoundTripCase> {};

TEST_P(RoundTrip, Utf8) {
    const Profile original = GetParam().make();
    // An invalid model would make the parser look at fault, so the case itself is checked first.
    ASSERT_TRUE(validateProfile(original).ok()) << validateProfile(original).error().message;
    const std::string text = renderProfile(original);
    const auto parsed = parseProfile(std::string_view(text));
    ASSERT_TRUE(parsed.ok()) << parsed.error().message << "\n" << text;
    EXPECT_EQ(*parsed, original) << text;
}

TEST_P(RoundTrip, Utf16) {
    const Profile original = GetParam().make();
    const std::u16string text = renderProfileUtf16(original);
    const auto parsed = parseProfile(std::u16string_view(text));
    ASSERT_TRUE(parsed.ok()) << parsed.error().message;
    EXPECT_EQ(*parsed, original);
}

INSTANTIATE_TEST_SUITE_P(Table, RoundTrip, ::testing::ValuesIn(kRoundTripCases),
                         [](const auto& info) { return "case" + std::to_string(info.index); });

TEST(Render, HasNoDeclarationSoItCanBeHandedOnAsProfileData) {
    const std::string text = renderProfile(wma2Profile());
    // The space ends the element name, and matching at the very start rules out a declaration or
    // byte order mark.
    EXPECT_TRUE(text.starts_with("<profile ")) << text;
    EXPECT_NE(text.find(R"(codecdata="00000000010000000000")"), std::string::npos) << text;
    EXPECT_NE(text.find(R"(majortype="{73647561-0000-0010-8000-00AA00389B71}")"), std::string::npos) << text;
}

// BSTR texts reach the parser as UTF-16.
std::u16string asUtf16(std::string_view ascii) { return std::u16string(ascii.begin(), ascii.end()); }

// asUtf16 widens byte by byte, which is right for ASCII alone; the sample text qualifies.
TEST(Utf16Input, ReadsLikeUtf8) {
    const auto fromUtf16 = parseProfile(std::u16string_view(asUtf16(kWma2Text)));
    ASSERT_TRUE(fromUtf16.ok()) << fromUtf16.error().message;
    EXPECT_EQ(*fromUtf16, wma2Profile());
}

TEST(Utf16Input, ByteOrderMarkAndSurrogatePairs) {
    // "@" occurs nowhere else in the sample and marks where the non-ASCII name goes after
    // widening.
    std::u16string text = u"\uFEFF" + asUtf16(wma2TextWith("WMA 2 128", "@"));
    text.replace(text.find(u'@'), 1, u"\U0001D11E\u00FC");
    const auto parsed = parseProfile(std::u16string_view(text));
    ASSERT_TRUE(parsed.ok()) << parsed.error().message;
    EXPECT_EQ(parsed->name, "\xF0\x9D\x84\x9E\xC3\xBC");
}

TEST(Utf16Input, UnpairedSurrogatesAreRefused) {
    // A high half alone, a low half alone, and a high half before an ordinary letter. The last
    // literal is split so that "A" isn't read as part of the escape.
    for (const std::u16string& bad : {std::u16string(u"\xD834"), std::u16string(u"\xDD1E"),
                                      std::u16string(u"\xD834" u"A")}) {
        std::u16string text = asUtf16(wma2TextWith("WMA 2 128", "@"));
        text.replace(text.find(u'@'), 1, bad);
        const auto parsed = parseProfile(std::u16string_view(text));
        ASSERT_FALSE(parsed.ok());
        EXPECT_NE(parsed.error().message.find("not valid UTF-16"), std::string::npos) << parsed.error().message;
    }
}

TEST(Validate, RefusesModelsThatCannotBeWrittenAsText) {
    Profile p = wma2Profile();
    p.name = std::string("a\0b", 3);
    EXPECT_FALSE(validateProfile(p).ok());
    // Starting afresh leaves one fault per check.
    p = wma2Profile();
    p.streams[0].name = "\xFF";
    EXPECT_FALSE(validateProfile(p).ok());
    p = wma2Profile();
    p.streams[0].waveFormat.reset();
    EXPECT_FALSE(validateProfile(p).ok());
}

}  // namespace
}  // namespace zem::profile::test
