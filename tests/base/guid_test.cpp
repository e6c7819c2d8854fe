/*
 * Checks Guid's text parser and its text and byte output against one sample value. The first test
 * runs a table of accepted and refused spellings through both brace modes; the second converts the
 * sample to text and bytes and back again.
 */
#include <gtest/gtest.h>

#include "zem/base/guid.h"

namespace zem::base::test {
namespace {

constexpr Guid kSample{0x0123ABCD, 0x4567, 0x89EF, {0x01, 0x23, 0x45, 0x67, 0x89, 0xAB, 0xCD, 0xEF}};

TEST(GuidText, ParsesBothCasesAndBracesAsAsked) {
    const struct {
        const char* text;
        bool optional;  // accepted when braces are optional
        bool required;  // accepted when braces are required
    } cases[] = {
        {"{0123ABCD-4567-89EF-0123-456789ABCDEF}", true, true},
        {"{0123abcd-4567-89ef-0123-456789abcdef}", true, true},
        {"0123ABCD-4567-89EF-0123-456789ABCDEF", true, false},
        {"{0123ABCD-4567-89EF-0123-456789ABCDEF", false, false},
        {"(0123ABCD-4567-89EF-0123-456789ABCDEF)", false, false},
        {"{0123ABCD-4567-89EF-0123-456789ABCDEF}x", false, false},
        {"{0123ABCD+4567-89EF-0123-456789ABCDEF}", false, false},
        {"{0123ABCG-4567-89EF-0123-456789ABCDEF}", false, false},
        {"", false, false},
    };
    for (const auto& c : cases) {
        const auto optional = Guid::fromString(std::string_view(c.text));
        // The same text is parsed under both modes, since only the spelling without braces
        // separates them: it passes by default and fails under Required.
        const auto required = Guid::fromString(std::string_view(c.text), GuidBraces::Required);
        EXPECT_EQ(optional.has_value(), c.optional) << c.text;
        EXPECT_EQ(required.has_value(), c.required) << c.text;
        // Acceptance alone is not enough: the lower-case spelling must give the same value as the
        // upper-case one.
        if (optional) {
            EXPECT_EQ(*optional, kSample) << c.text;
        }
    }
}

TEST(GuidText, WideAndNarrowAgreeAndBytesKeepTheFileOrder) {
    EXPECT_EQ(kSample.toString(), "{0123ABCD-4567-89EF-0123-456789ABCDEF}");
    EXPECT_EQ(kSample.toU16String(), u"{0123ABCD-4567-89EF-0123-456789ABCDEF}");
    EXPECT_EQ(Guid::fromString(kSample.toU16String(), GuidBraces::Required), kSample);
    const auto bytes = kSample.bytes();
    // The first three fields are stored low byte first and the last eight bytes as written:
    // 0x0123ABCD becomes CD AB 23 01, so bytes[0] is 0xCD and bytes[3] is 0x01, and 0x4567 puts
    // 0x67 at bytes[4].
    EXPECT_EQ(bytes[0], 0xCD);
    EXPECT_EQ(bytes[3], 0x01);
    EXPECT_EQ(bytes[4], 0x67);
    EXPECT_EQ(bytes[6], 0xEF);
    EXPECT_EQ(bytes[8], 0x01);
    EXPECT_EQ(Guid::fromBytes(bytes), kSample);
}

}  // namespace
}  // namespace zem::base::test
