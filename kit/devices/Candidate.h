#pragma once

#include <optional>
#include <string>
#include <vector>

namespace tovrin {

// What the network announced for one device: its host, the IPv4 addresses found for it (sorted,
// unique, dotted-quad text) and the values of its TXT record. Nothing here is verified.
struct Candidate {
    std::string host;
    std::vector<std::string> addresses;
    std::string name;
    std::optional<std::string> id;
    std::optional<std::string> model;
    std::optional<bool> onboarded;

    friend auto operator<=>(const Candidate&, const Candidate&) = default;
};

}
