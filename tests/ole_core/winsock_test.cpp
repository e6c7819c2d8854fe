// Windows Sockets start-up and clean-up are counted per process, with the versions and errors of
// Windows; the machine's first address that is not a loopback one is an IPv4 address.
#include <gtest/gtest.h>

#include "ole/winsock.h"

namespace {

TEST(Winsock, StartUpAndCleanUpAreCountedAndChecked) {
    struct Case {
        WORD requested;
        int result;
        WORD version;
    } cases[] = {
        {MAKEWORD(1, 1), 0, MAKEWORD(1, 1)},
        {MAKEWORD(2, 2), 0, MAKEWORD(2, 2)},
        {MAKEWORD(3, 0), 0, MAKEWORD(2, 2)},  // a later version is answered with the highest served
        {MAKEWORD(1, 0), WSAVERNOTSUPPORTED, 0},
        {MAKEWORD(0, 1), WSAVERNOTSUPPORTED, 0},
    };
    int started = 0;
    for (const Case& c : cases) {
        WSADATA data{};
        EXPECT_EQ(WSAStartup(c.requested, &data), c.result) << std::hex << c.requested;
        if (c.result != 0) continue;
        ++started;
        EXPECT_EQ(data.wVersion, c.version) << std::hex << c.requested;
        EXPECT_EQ(data.wHighVersion, MAKEWORD(2, 2));
    }
    EXPECT_EQ(WSAStartup(MAKEWORD(1, 1), nullptr), WSAEFAULT);
    for (int i = 0; i < started; ++i) EXPECT_EQ(WSACleanup(), 0);
    EXPECT_EQ(WSACleanup(), SOCKET_ERROR);
    EXPECT_EQ(WSAGetLastError(), WSANOTINITIALISED);
}

TEST(Winsock, TheLocalHostHasANameAndTheFirstOtherAddressIsNoLoopback) {
    char name[256] = {};
    ASSERT_EQ(gethostname(name, sizeof name - 1), 0);
    EXPECT_NE(name[0], '\0');
    BYTE address[4] = {};
    if (ZemFirstNonLoopbackIPv4(address)) {
        EXPECT_NE(address[0], 127);
    }
    EXPECT_FALSE(ZemFirstNonLoopbackIPv4(nullptr));
}

}  // namespace
