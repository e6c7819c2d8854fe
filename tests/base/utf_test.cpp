/*
 * Checks the conversions between UTF-8 and UTF-16 on well-formed and ill-formed text. Each case
 * goes through the checked conversion, which gives no value and reports where the fault starts,
 * and through the replacing one, which puts U+FFFD in its place. Well-formed UTF-8 is also
 * converted back and must return the original bytes.
 */
#include <gtest/gtest.h>

#include <string>

#include "zem/base/utf.h"

namespace zem::base::test {
namespace {

struct Utf8Case {
    const char* name;
    std::string bytes;
    size_t badOffset;         // npos: well-formed
    std::u16string replaced;  // what the replacing conversion gives
};

constexpr size_t kWellFormed = std::string::npos;

// One U+FFFD stands for each offending byte, not for each sequence: the cut-off E2 82 after ab
// gives two, with the bad offset at 2, where the sequence starts.
TEST(Utf8, IllFormedSequencesAreFoundAndReplacedBytewise) {
    const Utf8Case cases[] = {
        {"ascii", "abc", kWellFormed, u"abc"},
        {"two, three and four bytes", "\xC3\xA9\xE2\x82\xAC\xF0\x9F\x8E\xB5", kWellFormed, u"\u00E9\u20AC\U0001F3B5"},
        {"overlong slash", "a\xC0\xAF", 1, u"a\uFFFD\uFFFD"},
        {"overlong three bytes", "\xE0\x80\xAF", 0, u"\uFFFD\uFFFD\uFFFD"},
        {"encoded surrogate", "\xED\xA0\x80", 0, u"\uFFFD\uFFFD\uFFFD"},
        {"past U+10FFFF", "\xF4\x90\x80\x80", 0, u"\uFFFD\uFFFD\uFFFD\uFFFD"},
        {"truncated at the end", "ab\xE2\x82", 2, u"ab\uFFFD\uFFFD"},
        {"stray continuation", "\x80z", 0, u"\uFFFDz"},
        {"lead without continuation", "\xC3z", 0, u"\uFFFDz"},
    };
    for (const auto& c : cases) {
        // Preset to npos, so a failing conversion that left the offset unset would not match the
        // case.
        size_t bad = kWellFormed;
        const auto checked = fromUtf8Checked(c.bytes, &bad);
        EXPECT_EQ(checked.has_value(), c.badOffset == kWellFormed) << c.name;
        if (!checked) {
            EXPECT_EQ(bad, c.badOffset) << c.name;
        }
        EXPECT_EQ(fromUtf8(c.bytes), c.replaced) << c.name;
        if (checked) {
            EXPECT_EQ(toUtf8Checked(*checked), c.bytes) << c.name;
        }
    }
}

// Offsets count UTF-16 units here, and a lone surrogate becomes EF BF BD, the UTF-8 form of
// U+FFFD. In D800 followed by c, the c survives, so just the surrogate is replaced.
TEST(Utf16, UnpairedSurrogatesAreFoundAndReplaced) {
    const struct {
        const char* name;
        std::u16string text;
        size_t badOffset;
        std::string replaced;
    } cases[] = {
        {"pair", u"\U0001F3B5", kWellFormed, "\xF0\x9F\x8E\xB5"},
        {"lone high at the end", std::u16string(u"a") + char16_t(0xD83C), 1, "a\xEF\xBF\xBD"},
        {"lone low", std::u16string(1, char16_t(0xDF00)) + u"b", 0, "\xEF\xBF\xBD" "b"},
        {"high then ascii", std::u16string(1, char16_t(0xD800)) + u"c", 0, "\xEF\xBF\xBD" "c"},
    };
    for (const auto& c : cases) {
        size_t bad = kWellFormed;
        const auto checked = toUtf8Checked(c.text, &bad);
        EXPECT_EQ(checked.has_value(), c.badOffset == kWellFormed) << c.name;
        if (!checked) {
            EXPECT_EQ(bad, c.badOffset) << c.name;
        }
        EXPECT_EQ(toUtf8(c.text), c.replaced) << c.name;
    }
}

}  // namespace
}  // namespace zem::base::test
