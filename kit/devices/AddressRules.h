#pragma once

#include <array>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace tovrin {

// An IPv4 address as its four octets, first octet first, each 0 to 255.
using IPv4Octets = std::array<int, 4>;

// The octets of a strict dotted quad: four parts of decimal ASCII digits, no leading zero
// (except "0" itself), each below 256. Anything else gives nothing.
std::optional<IPv4Octets> parseIPv4(std::string_view text);

// A strict dotted quad, private or not.
bool isIPv4Address(std::string_view text);

// A dotted quad in 100.64.0.0/10.
bool isTailscaleAddress(std::string_view text);

// A dotted quad in 10/8, 100.64/10, 169.254/16, 172.16/12 or 192.168/16 (loopback is not).
bool isPrivateIPv4(std::string_view text);

// At most 253 bytes of "."-separated labels, each 1 to 63 ASCII letters, digits or "-",
// beginning and ending with a letter or digit.
bool isValidHostname(std::string_view text);

// A valid host name of at least two labels whose last label is "local" in any case.
bool isLocalHostname(std::string_view text);

// Any dotted quad, or else a ".local" host name.
bool isValidLocalEndpointHost(std::string_view text);

// The host-list rule: empty entries dropped, entries equal to an earlier one apart from letter
// case (Unicode's, the same in every locale) dropped; each host keeps its first spelling and
// its place.
std::vector<std::string> uniqueHosts(const std::vector<std::string>& hosts);

}
