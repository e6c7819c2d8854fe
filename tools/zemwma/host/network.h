// What the broadcast command asks of the system's network: its addresses, its
// listeners, and why a port cannot be listened on.
#pragma once

#include <string>
#include <vector>

namespace zemwma {

// Established TCP connections whose local port is `port`.
int CountListeners(int port);

// Whether `text` is an IPv4 or IPv6 address (without brackets).
bool IsIpAddress(const std::string& text);

// Why listening on `address` (empty: every interface) and `port` fails, as the system says it;
// empty when it does not fail now. Used to explain a Start that failed.
std::string WhyCannotListen(const std::string& address, int port);

// The addresses of this machine's interfaces that are up, IPv4 first; IPv6 link-local ones
// are left out (a URL needs their interface too).
std::vector<std::string> InterfaceAddresses();

}  // namespace zemwma
