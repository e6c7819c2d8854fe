// The ASF signature the bindings give hosts is the header object's identifier the runtime reads.
#include <gtest/gtest.h>

#include <algorithm>

#include "runtime/asf_signature.h"
#include "zem/asf/guids.h"

TEST(AsfSignature, IsTheHeaderObjectIdentifierOfTheContainer) {
    const auto header = zem::asf::guids::kHeader.bytes();
    EXPECT_TRUE(std::equal(header.begin(), header.end(), zem::runtime::kAsfSignature.begin(),
                           zem::runtime::kAsfSignature.end()));
    EXPECT_TRUE(zem::runtime::IsAsfSignature(zem::runtime::kAsfSignature));
    auto other = zem::runtime::kAsfSignature;
    other[15] ^= 1;
    EXPECT_FALSE(zem::runtime::IsAsfSignature(other));
}
