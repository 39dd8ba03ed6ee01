/*
 * Maps each browser choice to its stored text and back through one table, so both directions
 * agree. The returned views point at string literals and stay valid for the whole run.
 */
#include "kit/devices/BrowserConnectionPreference.h"

#include <array>
#include <utility>

namespace tovrin {

namespace {

constexpr std::array<std::pair<BrowserConnectionPreference, std::string_view>, 3> rawValues{{
    {BrowserConnectionPreference::automatic, "automatic"},
    {BrowserConnectionPreference::localNetwork, "localNetwork"},
    {BrowserConnectionPreference::tailscale, "tailscale"},
}};

}

std::string_view rawValue(BrowserConnectionPreference preference)
{
    for (const auto& [value, text] : rawValues) {
        if (value == preference)
            return text;
    }
    // Reached just by a value outside the table, such as one cast from an integer.
    return {};
}

std::optional<BrowserConnectionPreference> browserConnectionPreference(std::string_view rawValue)
{
    for (const auto& [value, text] : rawValues) {
        if (text == rawValue)
            return value;
    }
    return std::nullopt;
}

}
