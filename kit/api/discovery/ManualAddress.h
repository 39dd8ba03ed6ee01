#pragma once

#include "kit/devices/Candidate.h"

#include <optional>
#include <string>
#include <string_view>
#include <vector>

// The rules for an address the user types: what it may be, and the candidate it stands for.
namespace tovrin::Tovrind {

// How a typed address is reached.
enum class ManualAddressKind {
    // A private IPv4 address or a ".local" name, used as typed.
    direct,
    // A single-label name, looked up over IPv4; only private addresses count.
    shortName,
    // A Tailscale MagicDNS name, looked up over IPv4; only Tailscale addresses count.
    magicDNS,
};

// The domain under which Tailscale names its machines.
inline constexpr std::string_view magicDNSSuffix = ".ts.net";

struct ClassifiedAddress {
    std::string host;
    ManualAddressKind kind;

    friend bool operator==(const ClassifiedAddress&, const ClassifiedAddress&) = default;
};

// The typed text trimmed and lower-cased; an http or https URL gives its host, and nothing when
// it holds anything else (a user, a port, a path other than "/", a query or a fragment).
std::optional<std::string> normalizeAddress(std::string_view text);

// The host (one trailing "." dropped) and how it is reached; nothing for an address that may
// not be typed: public or loopback IPv4 addresses, other DNS names, anything not a host.
std::optional<ClassifiedAddress> classifyAddress(std::string_view text);

// The candidate for the typed text, built from the looked-up addresses for names (the allowed
// ones only, first kept address as host); nothing when no allowed address is left.
std::optional<Candidate> manualCandidate(std::string_view address, const std::vector<std::string>& lookedUpAddresses);

}
