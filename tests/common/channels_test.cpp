/*
 * Runs a table of channel counts and speaker masks through NormalizeChannelsMask and compares each
 * result with the expected mask.
 */
#include <gtest/gtest.h>

#include "common/channels.h"

namespace {

struct MaskCase {
    LONG channels;
    ULONG mask;
    ULONG expected;
};

// A zero mask gets a layout chosen by the count, so 3 gives 0xB, but 0 and 9 stay 0.
const MaskCase kCases[] = {
    {2, 0x3, 0x3},          {2, 0x7, 0x3},          {6, 0, 0x3F},   {9, 0, 0},
    {3, 0x40007, 0x40007},  // three named bits; the unnamed bit above them is kept
    {1, 0, 0x1},            {3, 0, 0xB},            {4, 0, 0x33},   {5, 0, 0x37},
    {7, 0, 0x637},          {8, 0, 0x63F},          {0, 0, 0},      {0, 0x3, 0x3},
    {-1, 0x5, 0x5},         {2, 0x600, 0x600},      {8, 0x3F, 0x63F},
};

TEST(NormalizeChannelsMask, Table) {
    for (const auto& c : kCases)
        EXPECT_EQ(zem::NormalizeChannelsMask(c.channels, c.mask), c.expected)
            << "channels " << c.channels << " mask 0x" << std::hex << c.mask;
}

}  // namespace
