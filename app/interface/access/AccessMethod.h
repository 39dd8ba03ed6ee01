#pragma once

#include "app/state/Device.h"

#include <optional>
#include <string>
#include <vector>

namespace tovrin::interface {

// One address under which a device's dashboard opens in the browser.
struct AccessMethod {
    std::string address;              // as the device reported it
    std::optional<std::string> type;  // "Tailscale" for an address in the Tailscale range
    std::string url;                  // scheme and host only

    friend bool operator==(const AccessMethod&, const AccessMethod&) = default;
};

// The device's host, then its addresses: IPv4 addresses and ".local" names only, each once
// ignoring letter case (the first spelling wins), in their order. Local addresses use HTTPS
// while the device's preference asks for it; Tailscale addresses always plain HTTP.
std::vector<AccessMethod> accessMethods(const Device& device);

}
