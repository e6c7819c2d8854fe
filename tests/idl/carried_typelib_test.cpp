// The module carries the same type library bytes that the build writes beside it.
#include <gtest/gtest.h>

#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <iterator>
#include <vector>

extern "C" const unsigned char zem_typelib_1[];
extern "C" const uint32_t zem_typelib_1_size;

namespace {

TEST(CarriedTypeLib, MatchesTheWrittenFile) {
    const char* path = std::getenv("ZEM_TYPELIB_FILE");
    ASSERT_NE(path, nullptr);
    std::ifstream in(path, std::ios::binary);
    ASSERT_TRUE(in) << path;
    std::vector<unsigned char> file((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    // The sizes must agree before memcmp, which reads file.size() bytes from the carried array
    // too.
    ASSERT_EQ(file.size(), zem_typelib_1_size);
    EXPECT_EQ(std::memcmp(file.data(), zem_typelib_1, file.size()), 0);
}

TEST(CarriedTypeLib, HeaderNamesItsOwnSize) {
    // Also keeps the reads of bytes 0 to 11 below in range.
    ASSERT_GE(zem_typelib_1_size, 32u);
    EXPECT_EQ(std::memcmp(zem_typelib_1, "ZTLB", 4), 0);
    uint32_t declared = 0;
    // Reads bytes 11 down to 8, so the size is little-endian: 10 02 00 00 in hex gives 0x210, or
    // 528.
    for (int i = 3; i >= 0; --i) declared = declared << 8 | zem_typelib_1[8 + i];
    EXPECT_EQ(declared, zem_typelib_1_size);
}

}  // namespace
