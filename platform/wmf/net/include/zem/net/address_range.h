// Address ranges given by a host ("10.1.2.3", "192.168.0.0/16", "2001:db8::/32"):
// the listeners they name get the relay slots. IPv4 addresses are kept in their
// IPv4-mapped IPv6 form, so that a peer of a dual-stack socket matches either way.
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace zem::net {

using Address16 = std::array<uint8_t, 16>;

struct AddressRange {
    Address16 base{};  // with the bits past the prefix cleared
    int prefix = 128;  // over the 128 bits (an IPv4 /24 is 96 + 24)

    bool contains(const Address16& address) const;
    std::string text() const;  // as it would be given, IPv4 in dotted form
};

// "ADDR" or "ADDR/PREFIX"; nullopt for anything else (a name, a prefix too long,
// bits set past the prefix are cleared, not refused).
std::optional<AddressRange> ParseAddressRange(std::string_view text);
// A list separated by commas or white space; false (and `bad` the item) at the first that is not a range.
bool ParseAddressRanges(std::string_view text, std::vector<AddressRange>& out, std::string& bad);

// The 16-byte form of an IPv4 address in host order.
Address16 MappedIpv4(uint32_t ipv4);

}  // namespace zem::net
