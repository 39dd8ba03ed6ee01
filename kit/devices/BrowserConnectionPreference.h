#pragma once

#include <optional>
#include <string_view>

namespace tovrin {

// A stored choice of how a device's dashboard is opened in a browser. Coded as its raw value.
enum class BrowserConnectionPreference { automatic, localNetwork, tailscale };

std::string_view rawValue(BrowserConnectionPreference preference);

// Exactly "automatic", "localNetwork" or "tailscale"; nothing for any other text.
std::optional<BrowserConnectionPreference> browserConnectionPreference(std::string_view rawValue);

}
