/*
 * Reads the machine's network state from the kernel: connection counts come from the text tables
 * under /proc, interface addresses from getifaddrs, and the reason a port is refused from a trial
 * bind on a socket that is closed again. The functions share no state and can be called in any
 * order. None reports its own failure as an error: a table or list that cannot be read just adds
 * nothing.
 */
#include "host/network.h"

#include <arpa/inet.h>
#include <ifaddrs.h>
#include <net/if.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <fstream>
#include <sstream>

namespace zemwma {

// The kernel's tables of TCP connections list them.
int CountListeners(int port) {
    int count = 0;
    for (const char* table : {"/proc/net/tcp", "/proc/net/tcp6"}) {
        std::ifstream in(table);
        std::string line;
        // The first line holds the column titles. If the table cannot be opened, this read and the
        // loop's both fail, so a system without IPv6 still gets its IPv4 count.
        std::getline(in, line);
        while (std::getline(in, line)) {
            std::istringstream fields(line);
            std::string slot, local, remote, state;
            fields >> slot >> local >> remote >> state;
            const auto colon = local.rfind(':');
            if (colon == std::string::npos || state != "01") continue;
            // Address and port are in hexadecimal: 0100007F:1F90 is local port 8080. State 01 is
            // an established connection, so the listening socket itself is not counted.
            if (std::stoi(local.substr(colon + 1), nullptr, 16) == port) ++count;
        }
    }
    return count;
}

bool IsIpAddress(const std::string& text) {
    in6_addr six{};
    in_addr four{};
    return ::inet_pton(AF_INET, text.c_str(), &four) == 1 || ::inet_pton(AF_INET6, text.c_str(), &six) == 1;
}

std::string WhyCannotListen(const std::string& address, int port) {
    sockaddr_storage storage{};
    socklen_t length = 0;
    int family = AF_INET6;
    // inet_pton writes straight into the storage that bind will use. An empty address skips it and
    // takes the IPv6 branch, where the wildcard address is filled in.
    if (address.empty() || ::inet_pton(AF_INET6, address.c_str(), &reinterpret_cast<sockaddr_in6*>(&storage)->sin6_addr) == 1) {
        auto* six = reinterpret_cast<sockaddr_in6*>(&storage);
        six->sin6_family = AF_INET6;
        six->sin6_port = htons(static_cast<uint16_t>(port));
        if (address.empty()) six->sin6_addr = in6addr_any;
        length = sizeof *six;
    } else {
        auto* four = reinterpret_cast<sockaddr_in*>(&storage);
        family = AF_INET;
        four->sin_family = AF_INET;
        four->sin_port = htons(static_cast<uint16_t>(port));
        if (::inet_pton(AF_INET, address.c_str(), &four->sin_addr) != 1) return "not an IP address";
        length = sizeof *four;
    }
    const int probe = ::socket(family, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (probe < 0) return std::strerror(errno);
    // Lets the bind succeed while old connections on the port linger in TIME_WAIT, which would
    // otherwise be reported as the port being in use.
    const int yes = 1;
    ::setsockopt(probe, SOL_SOCKET, SO_REUSEADDR, &yes, sizeof yes);
    std::string why;
    // The text is taken before close, which may change errno.
    if (::bind(probe, reinterpret_cast<sockaddr*>(&storage), length) != 0) why = std::strerror(errno);
    ::close(probe);
    return why;
}

std::vector<std::string> InterfaceAddresses() {
    std::vector<std::string> four, six;
    ifaddrs* list = nullptr;
    if (::getifaddrs(&list) != 0) return {};
    for (const ifaddrs* entry = list; entry; entry = entry->ifa_next) {
        // An interface can be listed without an address, so the pointer is tested before its
        // family is read.
        if (!entry->ifa_addr || !(entry->ifa_flags & IFF_UP)) continue;
        char text[INET6_ADDRSTRLEN] = {};
        if (entry->ifa_addr->sa_family == AF_INET) {
            ::inet_ntop(AF_INET, &reinterpret_cast<const sockaddr_in*>(entry->ifa_addr)->sin_addr, text, sizeof text);
            four.emplace_back(text);
        } else if (entry->ifa_addr->sa_family == AF_INET6) {
            const auto& address = reinterpret_cast<const sockaddr_in6*>(entry->ifa_addr)->sin6_addr;
            if (IN6_IS_ADDR_LINKLOCAL(&address)) continue;
            ::inet_ntop(AF_INET6, &address, text, sizeof text);
            six.emplace_back(text);
        }
    }
    ::freeifaddrs(list);
    // Gathered in two lists because the system may mix the families; joining them here puts IPv4
    // first.
    four.insert(four.end(), six.begin(), six.end());
    return four;
}

}  // namespace zemwma
