/*
 * Checks the byte writer and reader against literal bytes as well as against each other, so a byte
 * order mistake made by both would still show. A second group of cases, driven by a table, asks a
 * short range for reads it cannot satisfy and checks that the reader's failed state lasts. The
 * last test overwrites a field that was already written.
 */
#include <gtest/gtest.h>

#include "zem/asf/byte_reader.h"
#include "zem/asf/byte_writer.h"

using namespace zem::asf;

namespace {

TEST(ByteIo, WriterAndReaderAgreeOnLittleEndian) {
    ByteWriter out;
    out.u8(0x01);
    out.u16(0x0302);
    out.u32(0x07060504);
    out.u64(0x0F0E0D0C0B0A0908ull);
    const std::vector<uint8_t> expected = {1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15};
    EXPECT_EQ(out.data(), expected);
    ByteReader in(out.data());
    EXPECT_EQ(in.u8(), 0x01);
    EXPECT_EQ(in.u16(), 0x0302);
    EXPECT_EQ(in.u32(), 0x07060504u);
    EXPECT_EQ(in.u64(), 0x0F0E0D0C0B0A0908ull);
    EXPECT_TRUE(in.ok());
    EXPECT_TRUE(in.atEnd());
}

TEST(ByteIo, SizedFieldsFollowTheLengthType) {
    const std::vector<uint8_t> bytes = {0xAA, 0x01, 0x02, 0x01, 0x02, 0x03, 0x04};
    ByteReader in(bytes);
    EXPECT_EQ(in.sized(0), 0u);
    EXPECT_EQ(in.sized(1), 0xAAu);
    EXPECT_EQ(in.sized(2), 0x0201u);
    // Length type 3 means four bytes, not three, and type 0 reads nothing and gives 0. The four
    // reads take 0 + 1 + 2 + 4 = 7 bytes, exactly the input.
    EXPECT_EQ(in.sized(3), 0x04030201u);
    EXPECT_TRUE(in.atEnd());
}

// Each read runs past a 3-byte range: it must fail, return nothing, and leave
// every later read failed as well.
struct OverrunCase {
    const char* what;
    std::function<bool(ByteReader&)> read;  // true if the result is the "nothing" value
};

// UINT64_MAX catches a bounds check that adds the length to the position and wraps. "odd utf16"
// asks for one byte, which is in range, but must fail because a UTF-16 unit takes two.
const OverrunCase kOverruns[] = {
    {"u32", [](ByteReader& r) { return r.u32() == 0; }},
    {"u64", [](ByteReader& r) { return r.u64() == 0; }},
    {"guid", [](ByteReader& r) { return r.guid().isNull(); }},
    {"bytes", [](ByteReader& r) { return r.bytes(4).empty(); }},
    {"huge bytes", [](ByteReader& r) { return r.bytes(UINT64_MAX).empty(); }},
    {"sub", [](ByteReader& r) { return !r.sub(1ull << 40).ok(); }},
    {"odd utf16", [](ByteReader& r) { return r.utf16(1).empty(); }},
    {"utf16", [](ByteReader& r) { return r.utf16(4).empty(); }},
};

class ByteReaderOverrun : public ::testing::TestWithParam<OverrunCase> {};

TEST_P(ByteReaderOverrun, FailsAndStaysFailed) {
    const std::vector<uint8_t> bytes = {1, 2, 3};
    ByteReader in(bytes);
    EXPECT_TRUE(GetParam().read(in));
    EXPECT_FALSE(in.ok());
    // Three bytes were there at the start, so 0 here shows that the failure sticks.
    EXPECT_EQ(in.u8(), 0);
    EXPECT_EQ(in.remaining(), 0u);
}

INSTANTIATE_TEST_SUITE_P(Table, ByteReaderOverrun, ::testing::ValuesIn(kOverruns),
                         [](const auto& info) {
                             std::string name = info.param.what;
                             // Test names may hold letters, digits and underscores, so "huge
                             // bytes" becomes "huge_bytes".
                             for (auto& c : name)
                                 if (c == ' ') c = '_';
                             return name;
                         });

TEST(ByteIo, PatchRewritesEarlierField) {
    ByteWriter out;
    out.u32(0);
    out.u8(9);
    out.patchU32(0, 0x11223344);
    EXPECT_EQ(out.data(), (std::vector<uint8_t>{0x44, 0x33, 0x22, 0x11, 9}));
}

}  // namespace
