#include "zem/net/address_range.h"

#ifdef _WIN32
#include <winsock2.h>
#include <ws2tcpip.h>
#else
#include <arpa/inet.h>
#endif

#include <charconv>
#include <cstring>

namespace zem::net {

Address16 MappedIpv4(uint32_t ipv4) {
    Address16 out{};
    out[10] = out[11] = 0xFF;
    out[12] = static_cast<uint8_t>(ipv4 >> 24);
    out[13] = static_cast<uint8_t>(ipv4 >> 16);
    out[14] = static_cast<uint8_t>(ipv4 >> 8);
    out[15] = static_cast<uint8_t>(ipv4);
    return out;
}

namespace {

bool IsMappedIpv4(const Address16& address) {
    for (int i = 0; i < 10; ++i)
        if (address[i] != 0) return false;
    return address[10] == 0xFF && address[11] == 0xFF;
}

// Clears the bits from prefix on, counted from the top bit of byte 0. With prefix 100 that is the
// low four bits of byte 12 and the three bytes after it; 128 clears nothing. The prefix must not
// be negative, or the index would be too.
void ClearPast(Address16& address, int prefix) {
    for (int bit = prefix; bit < 128; ++bit) address[bit / 8] &= static_cast<uint8_t>(~(0x80u >> (bit % 8)));
}

}  // namespace

bool AddressRange::contains(const Address16& address) const {
    Address16 masked = address;
    ClearPast(masked, prefix);
    return masked == base;
}

std::string AddressRange::text() const {
    char buffer[INET6_ADDRSTRLEN] = {};
    if (IsMappedIpv4(base) && prefix >= 96) {
        ::inet_ntop(AF_INET, base.data() + 12, buffer, sizeof buffer);
        return std::string(buffer) + (prefix == 128 ? "" : "/" + std::to_string(prefix - 96));
    }
    ::inet_ntop(AF_INET6, base.data(), buffer, sizeof buffer);
    return std::string(buffer) + (prefix == 128 ? "" : "/" + std::to_string(prefix));
}

std::optional<AddressRange> ParseAddressRange(std::string_view text) {
    const size_t slash = text.find('/');
    // inet_pton needs a terminated string, so the view is copied.
    const std::string address(text.substr(0, slash));
    if (address.empty() || address.size() >= INET6_ADDRSTRLEN) return std::nullopt;
    AddressRange range;
    int width = 128;
    in_addr v4{};
    if (::inet_pton(AF_INET, address.c_str(), &v4) == 1) {
        range.base = MappedIpv4(ntohl(v4.s_addr));
        width = 32;
    } else if (::inet_pton(AF_INET6, address.c_str(), range.base.data()) != 1) {
        return std::nullopt;
    }
    int prefix = width;
    if (slash != std::string_view::npos) {
        const std::string_view digits = text.substr(slash + 1);
        const auto [end, error] = std::from_chars(digits.data(), digits.data() + digits.size(), prefix);
        if (digits.empty() || error != std::errc() || end != digits.data() + digits.size() || prefix < 0 || prefix > width)
            return std::nullopt;
    }
    range.prefix = prefix + (128 - width);
    ClearPast(range.base, range.prefix);
    return range;
}

// Ranges read before a bad item stay in out; empty text gives true and adds nothing.
bool ParseAddressRanges(std::string_view text, std::vector<AddressRange>& out, std::string& bad) {
    size_t start = 0;
    while (start < text.size()) {
        const size_t end = std::min(text.find_first_of(", \t", start), text.size());
        const std::string_view item = text.substr(start, end - start);
        start = end + 1;
        if (item.empty()) continue;
        auto range = ParseAddressRange(item);
        if (!range) {
            bad = std::string(item);
            return false;
        }
        out.push_back(*range);
    }
    return true;
}

}  // namespace zem::net
