/*
 * Asks Windows for its network state: the IP helper fills tables of connections and adapters, and
 * a trial bind on a short-lived socket tells why a port is refused. The tables come through one
 * routine that retries with a larger buffer and returns an empty one on failure, which callers
 * treat as nothing to count or list. Only the trial bind starts Winsock, for the length of its
 * call.
 */
#include "host/network.h"

#include <winsock2.h>
#include <ws2tcpip.h>
#include <iphlpapi.h>
#include <windows.h>

#include <memory>
#include <vector>

namespace zemwma {

namespace {

// Winsock for as long as one lives.
class Winsock {
public:
    Winsock() : ok_(WSAStartup(MAKEWORD(2, 2), &data_) == 0) {}
    ~Winsock() {
        // WSACleanup must match a successful WSAStartup, so a failed start is not undone. Copying
        // is barred for the same reason: two objects would clean up after one start.
        if (ok_) WSACleanup();
    }
    Winsock(const Winsock&) = delete;
    Winsock& operator=(const Winsock&) = delete;
    bool ok() const { return ok_; }

private:
    // Must stay declared before ok_. Members are initialised in this order, and ok_'s initialiser
    // has WSAStartup write into this structure.
    WSADATA data_{};
    bool ok_;
};

std::string SystemText(DWORD error) {
    wchar_t* text = nullptr;
    const DWORD length = FormatMessageW(FORMAT_MESSAGE_ALLOCATE_BUFFER | FORMAT_MESSAGE_FROM_SYSTEM |
                                            FORMAT_MESSAGE_IGNORE_INSERTS,
                                        nullptr, error, 0, reinterpret_cast<wchar_t*>(&text), 0, nullptr);
    std::string out;
    if (length > 0 && text) {
        // Converted in two passes: the first only measures the UTF-8 length, the second fills the
        // string sized to it.
        const int bytes = WideCharToMultiByte(CP_UTF8, 0, text, static_cast<int>(length), nullptr, 0, nullptr, nullptr);
        out.resize(static_cast<size_t>(bytes));
        WideCharToMultiByte(CP_UTF8, 0, text, static_cast<int>(length), out.data(), bytes, nullptr, nullptr);
        while (!out.empty() && (out.back() == '\n' || out.back() == '\r' || out.back() == ' ' || out.back() == '.'))
            out.pop_back();
    }
    if (text) LocalFree(text);
    return out.empty() ? "error " + std::to_string(error) : out;
}

// A table the IP helper fills, asked for again while it grows.
template <typename Fill>
std::vector<unsigned char> Table(Fill fill) {
    // `fill` gets the buffer and its size and returns the system's code, writing the size it needs
    // when the buffer is too small. The starting size usually saves a second call.
    std::vector<unsigned char> buffer(16 * 1024);
    for (int tries = 0; tries < 4; ++tries) {
        ULONG size = static_cast<ULONG>(buffer.size());
        const ULONG result = fill(buffer.data(), &size);
        // The vector is moved out or built in place, so its memory stays where it is. The adapter
        // list depends on this, because its entries point to one another inside the buffer.
        if (result == NO_ERROR) return buffer;
        // Two codes mean "too small": the TCP tables use the first, the adapter list the second.
        // Any other code will not be cured by more room.
        if (result != ERROR_INSUFFICIENT_BUFFER && result != ERROR_BUFFER_OVERFLOW) return {};
        // The extra room is for entries that appear before the next try: a table that needs 20000
        // bytes gets 21024. The limit on tries ends the loop if it still keeps growing.
        buffer.resize(size + 1024);
    }
    return {};
}

}  // namespace

// The IP helper's tables of TCP connections list them.
int CountListeners(int port) {
    int count = 0;
    const auto four = Table([](void* data, ULONG* size) {
        return GetTcpTable(static_cast<PMIB_TCPTABLE>(data), size, FALSE);
    });
    if (!four.empty()) {
        const auto* table = reinterpret_cast<const MIB_TCPTABLE*>(four.data());
        // The port sits in the low 16 bits in network byte order: 8080 is 0x1F90 and is stored as
        // 0x901F. It is therefore cut to 16 bits and then swapped before the comparison.
        for (DWORD i = 0; i < table->dwNumEntries; ++i)
            if (table->table[i].dwState == MIB_TCP_STATE_ESTAB &&
                ntohs(static_cast<u_short>(table->table[i].dwLocalPort)) == port)
                ++count;
    }
    // IPv6 connections have a table of their own. If either query fails, the other's count still
    // stands.
    const auto six = Table([](void* data, ULONG* size) {
        return GetTcp6Table(static_cast<PMIB_TCP6TABLE>(data), size, FALSE);
    });
    if (!six.empty()) {
        const auto* table = reinterpret_cast<const MIB_TCP6TABLE*>(six.data());
        for (DWORD i = 0; i < table->dwNumEntries; ++i)
            if (table->table[i].State == MIB_TCP_STATE_ESTAB &&
                ntohs(static_cast<u_short>(table->table[i].dwLocalPort)) == port)
                ++count;
    }
    return count;
}

bool IsIpAddress(const std::string& text) {
    in6_addr six{};
    in_addr four{};
    return inet_pton(AF_INET, text.c_str(), &four) == 1 || inet_pton(AF_INET6, text.c_str(), &six) == 1;
}

std::string WhyCannotListen(const std::string& address, int port) {
    // Declared first so that it is destroyed last, after the probe socket is closed on every path
    // that opens one.
    const Winsock winsock;
    if (!winsock.ok()) return SystemText(static_cast<DWORD>(WSAGetLastError()));
    sockaddr_storage storage{};
    int length = 0;
    int family = AF_INET6;
    auto* six = reinterpret_cast<sockaddr_in6*>(&storage);
    // Parsing as IPv6 also stores the address in place. When it fails, the same storage is used
    // for the IPv4 form, and text that is neither is reported without opening a socket.
    if (address.empty() || inet_pton(AF_INET6, address.c_str(), &six->sin6_addr) == 1) {
        six->sin6_family = AF_INET6;
        six->sin6_port = htons(static_cast<u_short>(port));
        if (address.empty()) six->sin6_addr = in6addr_any;
        length = sizeof *six;
    } else {
        auto* four = reinterpret_cast<sockaddr_in*>(&storage);
        family = AF_INET;
        four->sin_family = AF_INET;
        four->sin_port = htons(static_cast<u_short>(port));
        if (inet_pton(AF_INET, address.c_str(), &four->sin_addr) != 1) return "not an IP address";
        length = sizeof *four;
    }
    const SOCKET probe = socket(family, SOCK_STREAM, 0);
    if (probe == INVALID_SOCKET) return SystemText(static_cast<DWORD>(WSAGetLastError()));
    // Exclusive, as a listener on Windows binds: another program's listener on the port is found.
    const BOOL yes = TRUE;
    setsockopt(probe, SOL_SOCKET, SO_EXCLUSIVEADDRUSE, reinterpret_cast<const char*>(&yes), sizeof yes);
    std::string why;
    // The error is turned into text before closesocket, which may replace the last error. The
    // socket never listens, so no client can connect to it.
    if (bind(probe, reinterpret_cast<sockaddr*>(&storage), length) != 0)
        why = SystemText(static_cast<DWORD>(WSAGetLastError()));
    closesocket(probe);
    return why;
}

std::vector<std::string> InterfaceAddresses() {
    const auto buffer = Table([](void* data, ULONG* size) {
        // The flags leave out lists that are not used here and make the result smaller; the
        // unicast addresses remain.
        return GetAdaptersAddresses(AF_UNSPEC, GAA_FLAG_SKIP_ANYCAST | GAA_FLAG_SKIP_MULTICAST | GAA_FLAG_SKIP_DNS_SERVER,
                                    nullptr, static_cast<PIP_ADAPTER_ADDRESSES>(data), size);
    });
    std::vector<std::string> four, six;
    if (buffer.empty()) return {};
    // The adapters form a linked list inside `buffer`, each with its own list of addresses, so the
    // buffer must outlive both loops.
    for (auto* adapter = reinterpret_cast<const IP_ADAPTER_ADDRESSES*>(buffer.data()); adapter; adapter = adapter->Next) {
        // An adapter that is not up, such as one with its cable out, may still have addresses, but
        // nobody could reach this machine through them.
        if (adapter->OperStatus != IfOperStatusUp) continue;
        for (const IP_ADAPTER_UNICAST_ADDRESS* entry = adapter->FirstUnicastAddress; entry; entry = entry->Next) {
            const sockaddr* address = entry->Address.lpSockaddr;
            if (!address) continue;
            char text[INET6_ADDRSTRLEN] = {};
            if (address->sa_family == AF_INET) {
                inet_ntop(AF_INET, &reinterpret_cast<const sockaddr_in*>(address)->sin_addr, text, sizeof text);
                four.emplace_back(text);
            } else if (address->sa_family == AF_INET6) {
                const auto& six_address = reinterpret_cast<const sockaddr_in6*>(address)->sin6_addr;
                if (IN6_IS_ADDR_LINKLOCAL(&six_address)) continue;
                inet_ntop(AF_INET6, &six_address, text, sizeof text);
                six.emplace_back(text);
            }
        }
    }
    four.insert(four.end(), six.begin(), six.end());
    return four;
}

}  // namespace zemwma
