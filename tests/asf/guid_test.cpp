/*
 * Pins down how a GUID converts between its text form and its 16 stored bytes. Tables of good and
 * bad text feed the parameterised tests, and two plain tests tie the library's named constants to
 * the same text, so an error in byte order, formatting or validation shows up as a failing row.
 */
#include <gtest/gtest.h>

#include "zem/asf/guid.h"
#include "zem/asf/guids.h"

using zem::asf::Guid;

namespace {

struct TextCase {
    const char* text;
    std::array<uint8_t, 16> onDisk;
};

// The first three groups are stored little-endian; the last two as written.
const TextCase kTextCases[] = {
    {"{75B22630-668E-11CF-A6D9-00AA0062CE6C}",
     {0x30, 0x26, 0xB2, 0x75, 0x8E, 0x66, 0xCF, 0x11, 0xA6, 0xD9, 0x00, 0xAA, 0x00, 0x62, 0xCE, 0x6C}},
    {"{00000000-0000-0000-0000-000000000000}", {}},
    {"{01234567-89AB-CDEF-FEDC-BA9876543210}",
     {0x67, 0x45, 0x23, 0x01, 0xAB, 0x89, 0xEF, 0xCD, 0xFE, 0xDC, 0xBA, 0x98, 0x76, 0x54, 0x32, 0x10}},
};

class GuidText : public ::testing::TestWithParam<TextCase> {};

TEST_P(GuidText, ConvertsBothWays) {
    const auto& c = GetParam();
    auto parsed = Guid::fromString(c.text);
    // Stops here on a failed parse, because the next line dereferences the result.
    ASSERT_TRUE(parsed);
    EXPECT_EQ(parsed->bytes(), c.onDisk);
    // The text is compared exactly, so toString must give upper-case digits, dashes and braces.
    EXPECT_EQ(Guid::fromBytes(c.onDisk).toString(), c.text);
}

INSTANTIATE_TEST_SUITE_P(Table, GuidText, ::testing::ValuesIn(kTextCases));

TEST(Guid, TableValueMatchesItsText) {
    EXPECT_EQ(zem::asf::guids::kHeader.toString(), "{75B22630-668E-11CF-A6D9-00AA0062CE6C}");
    EXPECT_EQ(zem::asf::guids::kAudioSpread.toString(), "{BFC3CD50-618F-11CF-8BB2-00AA00B4E220}");
}

TEST(Guid, AcceptsLowerCaseAndNoBraces) {
    // A failed parse compares unequal to the constant, so it fails the test without being
    // dereferenced.
    EXPECT_EQ(Guid::fromString("75b22630-668e-11cf-a6d9-00aa0062ce6c"), zem::asf::guids::kHeader);
}

class GuidBadText : public ::testing::TestWithParam<const char*> {};

TEST_P(GuidBadText, IsRefused) { EXPECT_FALSE(Guid::fromString(GetParam())); }

// Each entry breaks one rule: no text, a missing closing brace, no dashes, a digit outside hex, a
// plus sign for the first dash, and parentheses for braces.
INSTANTIATE_TEST_SUITE_P(Table, GuidBadText,
                         ::testing::Values("", "{75B22630-668E-11CF-A6D9-00AA0062CE6C", "75B22630668E11CFA6D900AA0062CE6C",
                                           "{75B22630-668E-11CF-A6D9-00AA0062CE6G}",
                                           "{75B22630+668E-11CF-A6D9-00AA0062CE6C}",
                                           "(75B22630-668E-11CF-A6D9-00AA0062CE6C)"));

}  // namespace
