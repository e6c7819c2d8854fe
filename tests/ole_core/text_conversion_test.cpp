/*
 * Checks MultiByteToWideChar and WideCharToMultiByte against a table of well-formed texts and
 * against inputs at the edges. Table rows run through one parameterised test, which asks for the
 * size first, converts into a buffer of exactly that size and compares, in both directions and for
 * two code pages. The remaining tests cover terminated input, short buffers, ill-formed text and
 * refused arguments, and share no state.
 */
#include "test_support.h"

#include <gtest/gtest.h>

#include <vector>

using namespace ole_test;

namespace {

struct TextCase {
    const char* name;
    std::string utf8;
    std::u16string utf16;
};

// Well-formed text that converts both ways unchanged.
const TextCase kRoundTrips[] = {
    {"ascii", "Title", u"Title"},
    {"two_byte", "\xC3\xA9t\xC3\xA9", u"\u00E9t\u00E9"},
    {"three_byte", "\xE2\x82\xAC 5", u"\u20AC 5"},
    {"surrogate_pair", "\xF0\x9D\x84\x9E", u"\U0001D11E"},
    {"embedded_nul", std::string("a\0b", 3), std::u16string(u"a\0b", 3)},
};

// GoogleTest finds this by argument type and prints the row's name instead of a dump of its bytes.
void PrintTo(const TextCase& c, std::ostream* os) { *os << c.name; }

class TextRoundTrip : public testing::TestWithParam<TextCase> {};

TEST_P(TextRoundTrip, ConvertsBothWays) {
    const TextCase& c = GetParam();
    // Both code pages must give the same units, so CP_ACP is expected to behave as UTF-8 here.
    for (UINT codePage : {CP_UTF8, CP_ACP}) {
        // The length is passed explicitly, so the embedded_nul row counts 3 units instead of
        // stopping at its zero.
        const int wide = MultiByteToWideChar(codePage, 0, c.utf8.data(), static_cast<int>(c.utf8.size()), nullptr, 0);
        ASSERT_EQ(wide, static_cast<int>(c.utf16.size()));
        std::u16string toWide(static_cast<size_t>(wide), u'\0');
        ASSERT_EQ(MultiByteToWideChar(codePage, 0, c.utf8.data(), static_cast<int>(c.utf8.size()), toWide.data(), wide),
                  wide);
        EXPECT_EQ(toWide, c.utf16);
        const int narrowSize = WideCharToMultiByte(codePage, 0, c.utf16.data(), static_cast<int>(c.utf16.size()),
                                                   nullptr, 0, nullptr, nullptr);
        ASSERT_EQ(narrowSize, static_cast<int>(c.utf8.size()));
        std::string toNarrow(static_cast<size_t>(narrowSize), '\0');
        ASSERT_EQ(WideCharToMultiByte(codePage, 0, c.utf16.data(), static_cast<int>(c.utf16.size()), toNarrow.data(),
                                      narrowSize, nullptr, nullptr),
                  narrowSize);
        EXPECT_EQ(toNarrow, c.utf8);
    }
}

INSTANTIATE_TEST_SUITE_P(TextConversion, TextRoundTrip, testing::ValuesIn(kRoundTrips),
                         [](const auto& info) { return std::string(info.param.name); });

TEST(TextConversion, TerminatedInputCountsTheTerminator) {
    EXPECT_EQ(MultiByteToWideChar(CP_UTF8, 0, "h\xE2\x82\xAC", -1, nullptr, 0), 3);
    // One byte for h, three for the euro sign and one for the terminator that -1 includes.
    EXPECT_EQ(WideCharToMultiByte(CP_UTF8, 0, u"h\u20AC", -1, nullptr, 0, nullptr, nullptr), 5);
}

TEST(TextConversion, ShortBufferFails) {
    OLECHAR small[2];
    EXPECT_EQ(MultiByteToWideChar(CP_UTF8, 0, "abc", 3, small, 2), 0);
    char tiny[3];
    // The euro sign needs 3 bytes and only 2 are offered, so nothing partial counts as success.
    EXPECT_EQ(WideCharToMultiByte(CP_UTF8, 0, u"\u20AC", 1, tiny, 2, nullptr, nullptr), 0);
}

TEST(TextConversion, IllFormedInputIsReplaced) {
    std::u16string wide(4, u'\0');
    // The literal is split because b would otherwise be read as another digit of the hex escape.
    ASSERT_EQ(MultiByteToWideChar(CP_UTF8, 0, "a\xFF" "b", 3, wide.data(), 4), 3);
    EXPECT_EQ(wide.substr(0, 3), u"a\uFFFDb");
    EXPECT_EQ(MultiByteToWideChar(CP_UTF8, 0, "\xC0\xAF", 2, nullptr, 0), 2);  // overlong form
    EXPECT_EQ(MultiByteToWideChar(CP_UTF8, 0x8, "a\xFF", 2, nullptr, 0), 0);  // MB_ERR_INVALID_CHARS

    const char16_t lone[] = {u'x', 0xD800, u'y'};
    std::string narrow(8, '\0');
    // The unpaired surrogate becomes the 3 bytes of U+FFFD, so the total is 1 + 3 + 1.
    ASSERT_EQ(WideCharToMultiByte(CP_UTF8, 0, lone, 3, narrow.data(), 8, nullptr, nullptr), 5);
    EXPECT_EQ(narrow.substr(0, 5), "x\xEF\xBF\xBDy");
}

TEST(TextConversion, RefusesOtherCodePagesAndEmptyInput) {
    EXPECT_EQ(MultiByteToWideChar(1252, 0, "a", 1, nullptr, 0), 0);
    EXPECT_EQ(MultiByteToWideChar(CP_UTF8, 0, "a", 0, nullptr, 0), 0);
    EXPECT_EQ(WideCharToMultiByte(437, 0, u"a", 1, nullptr, 0, nullptr, nullptr), 0);
}

}  // namespace
