/*
 * Checks the memory layout and the allocation functions of BSTR: a four-byte length in front of
 * the text, counted in bytes, and a terminator behind it. One parameterised test applies the same
 * layout checks to strings made in different ways, and separate tests cover raw bytes, null and
 * reallocation in place.
 */
#include "test_support.h"

#include <gtest/gtest.h>

#include <cstring>

using namespace ole_test;

namespace {

// The pointer addresses the first character, so the prefix is the four bytes before it.
uint32_t prefixOf(BSTR b) {
    uint32_t prefix;
    std::memcpy(&prefix, reinterpret_cast<const char*>(b) - 4, sizeof prefix);
    return prefix;
}

struct AllocationCase {
    const char* name;
    BSTR (*make)();
    UINT length;
    UINT byteLength;
    // Left empty when the text is not to be compared, as for strings made from raw bytes.
    std::u16string content;
};

// The character length is the byte length halved and rounded down: "abc" has 3 bytes and so 1
// character, "z" has 1 byte and 0 characters.
const AllocationCase kAllocations[] = {
    {"plain", [] { return SysAllocString(u"hello"); }, 5, 10, u"hello"},
    {"empty", [] { return SysAllocString(u""); }, 0, 0, u""},
    {"embedded_nul", [] { return SysAllocStringLen(u"a\0b", 3); }, 3, 6, std::u16string(u"a\0b", 3)},
    {"uninitialised_is_zeroed", [] { return SysAllocStringLen(nullptr, 3); }, 3, 6, std::u16string(3, u'\0')},
    {"even_byte_length", [] { return SysAllocStringByteLen("abcd", 4); }, 2, 4, std::u16string()},
    {"odd_byte_length", [] { return SysAllocStringByteLen("abc", 3); }, 1, 3, std::u16string()},
    {"one_byte", [] { return SysAllocStringByteLen("z", 1); }, 0, 1, std::u16string()},
};

// gtest finds this by name and prints the case name in place of the raw bytes of the struct.
void PrintTo(const AllocationCase& c, std::ostream* os) { *os << c.name; }

class BstrAllocation : public testing::TestWithParam<AllocationCase> {};

TEST_P(BstrAllocation, KeepsLengthPrefixAndTerminator) {
    const AllocationCase& c = GetParam();
    OwnedBstr b(c.make());
    ASSERT_NE(b.text, nullptr);
    EXPECT_EQ(SysStringLen(b.text), c.length);
    EXPECT_EQ(SysStringByteLen(b.text), c.byteLength);
    EXPECT_EQ(prefixOf(b.text), c.byteLength);
    // A NUL character follows the content even after an odd byte count.
    const auto* bytes = reinterpret_cast<const unsigned char*>(b.text);
    // For "abc" these are bytes 3 and 4, the first two after the content.
    EXPECT_EQ(bytes[c.byteLength], 0);
    EXPECT_EQ(bytes[c.byteLength + 1], 0);
    if (!c.content.empty()) {
        EXPECT_EQ(textOf(b.text), c.content);
    }
}

INSTANTIATE_TEST_SUITE_P(Bstr, BstrAllocation, testing::ValuesIn(kAllocations),
                         [](const auto& info) { return std::string(info.param.name); });

TEST(Bstr, ByteLengthKeepsTheBytes) {
    OwnedBstr b(SysAllocStringByteLen("abc", 3));
    EXPECT_EQ(std::memcmp(b.text, "abc", 3), 0);
}

TEST(Bstr, NullIsEmpty) {
    EXPECT_EQ(SysAllocString(nullptr), nullptr);
    EXPECT_EQ(SysStringLen(nullptr), 0u);
    EXPECT_EQ(SysStringByteLen(nullptr), 0u);
    SysFreeString(nullptr);
}

TEST(Bstr, ReAllocReplacesText) {
    BSTR b = SysAllocString(u"short");
    // The pointer may change with each call, hence its address is passed. In the next call b + 2
    // skips "a " and the four characters "much" are taken from the old string, which must
    // therefore stay readable until they are copied.
    ASSERT_TRUE(SysReAllocString(&b, u"a much longer text"));
    EXPECT_EQ(textOf(b), u"a much longer text");
    // The new text may come from the string being replaced.
    ASSERT_TRUE(SysReAllocStringLen(&b, b + 2, 4));
    EXPECT_EQ(textOf(b), u"much");
    // Without text the old contents survive up to the new length.
    ASSERT_TRUE(SysReAllocStringLen(&b, nullptr, 2));
    EXPECT_EQ(textOf(b), u"mu");
    SysFreeString(b);
}

}  // namespace
