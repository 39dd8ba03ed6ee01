#pragma once

#include <optional>
#include <string_view>

namespace tovrin {

// The hardware kind of a device, derived from its model text (never stored); the menu-bar
// interface picks a device's icon by it.
enum class TovrinDeviceKind {
    kelpa,
    torsk,
    raspberryPi,
    generic,
};

// The kind a model text names, in ASCII letters of any case; no model is `generic`.
TovrinDeviceKind tovrinDeviceKind(std::optional<std::string_view> model);

}
