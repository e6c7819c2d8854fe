// Windows Sockets start-up and clean-up: a per-process count of the callers that started the
// library, checked the way Windows checks it, and the local addresses of the machine.
#include "ole/winsock.h"

#include <arpa/inet.h>
#include <ifaddrs.h>
#include <netinet/in.h>

#include <atomic>
#include <cstring>
#include "catch_all.h"

namespace {

std::atomic<int> g_startups{0};
// Set by WSACleanup alone; WSAStartup returns its error directly.
thread_local int t_lastError = 0;

constexpr WORD kLowestVersion = MAKEWORD(1, 1);
constexpr WORD kHighestVersion = MAKEWORD(2, 2);

// The major version sits in the low byte, so comparing plain WORDs would put 1.2 (0x0201) above
// 2.1 (0x0102); here they become 258 and 513.
constexpr int VersionOrder(WORD version) { return (version & 0xFF) * 256 + (version >> 8); }

}  // namespace

ZEM_OLE_API int WSAStartup(WORD versionRequested, LPWSADATA data) try {
    if (!data) return WSAEFAULT;
    if (VersionOrder(versionRequested) < VersionOrder(kLowestVersion)) return WSAVERNOTSUPPORTED;
    std::memset(data, 0, sizeof *data);
    // A request above 2.2 is lowered, not refused: 3.0 gives 768, over 514, and is answered with
    // 2.2.
    data->wVersion = VersionOrder(versionRequested) > VersionOrder(kHighestVersion) ? kHighestVersion : versionRequested;
    data->wHighVersion = kHighestVersion;
    std::strncpy(data->szDescription, "Windows Sockets over the system's sockets", WSADESCRIPTION_LEN);
    std::strncpy(data->szSystemStatus, "Running", WSASYS_STATUS_LEN);
    // Counted only after the checks, so a refused start-up needs no clean-up.
    g_startups.fetch_add(1);
    return 0;
} ZEM_OLE_CATCH_RETURN_VALUE(WSASYSNOTREADY)

ZEM_OLE_API int WSACleanup() try {
    // A failed exchange reloads count, so the loop tests it again and two threads racing for the
    // last start-up cannot take the total below zero.
    int count = g_startups.load();
    while (count > 0 && !g_startups.compare_exchange_weak(count, count - 1)) {
    }
    if (count <= 0) {
        t_lastError = WSANOTINITIALISED;
        return SOCKET_ERROR;
    }
    return 0;
} ZEM_OLE_CATCH_RETURN_VALUE(SOCKET_ERROR)

ZEM_OLE_API int WSAGetLastError() try { return t_lastError; } ZEM_OLE_CATCH_RETURN_VALUE(WSASYSNOTREADY)

ZEM_OLE_API BOOL ZemFirstNonLoopbackIPv4(BYTE address[4]) try {
    if (!address) return FALSE;
    ifaddrs* list = nullptr;
    if (getifaddrs(&list) != 0) return FALSE;
    BOOL found = FALSE;
    for (const ifaddrs* entry = list; entry && !found; entry = entry->ifa_next) {
        if (!entry->ifa_addr || entry->ifa_addr->sa_family != AF_INET) continue;
        sockaddr_in inet;
        std::memcpy(&inet, entry->ifa_addr, sizeof inet);
        const uint32_t hostOrder = ntohl(inet.sin_addr.s_addr);
        // The first octet is the top byte in host order; all of 127.x.x.x is loopback.
        if ((hostOrder >> 24) == 127) continue;
        std::memcpy(address, &inet.sin_addr.s_addr, 4);
        found = TRUE;
    }
    freeifaddrs(list);
    return found;
} ZEM_OLE_CATCH_RETURN_VALUE(FALSE)
