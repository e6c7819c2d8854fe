// Windows Sockets, the part a component needs to name its host: start-up and clean-up, the local
// host name and its address lookup. The lookup functions are the system's own, which carry the
// same names and the same results here.
#pragma once

#include <netdb.h>
#include <unistd.h>

#include "ole/types.h"

inline constexpr WORD MAKEWORD(BYTE low, BYTE high) { return static_cast<WORD>(low | (WORD{high} << 8)); }

constexpr int WSASYSNOTREADY = 10091;
constexpr int WSAVERNOTSUPPORTED = 10092;
constexpr int WSANOTINITIALISED = 10093;
constexpr int WSAEFAULT = 10014;
constexpr int SOCKET_ERROR = -1;

constexpr int WSADESCRIPTION_LEN = 256;
constexpr int WSASYS_STATUS_LEN = 128;

struct WSADATA {
    WORD wVersion;
    WORD wHighVersion;
    unsigned short iMaxSockets;
    unsigned short iMaxUdpDg;
    char* lpVendorInfo;
    char szDescription[WSADESCRIPTION_LEN + 1];
    char szSystemStatus[WSASYS_STATUS_LEN + 1];
};
using LPWSADATA = WSADATA*;

// Counts the caller in; versions 1.1 to 2.2 are served. 0 or an error code, as on Windows.
ZEM_OLE_API int WSAStartup(WORD versionRequested, LPWSADATA data);
// Counts the caller out; WSANOTINITIALISED (and SOCKET_ERROR) without a matching start-up.
ZEM_OLE_API int WSACleanup();
ZEM_OLE_API int WSAGetLastError();

// The four bytes (network order) of the machine's first IPv4 address that is not a loopback
// address; FALSE when it has none.
ZEM_OLE_API BOOL ZemFirstNonLoopbackIPv4(BYTE address[4]);
