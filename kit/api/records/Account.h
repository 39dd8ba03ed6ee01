#pragma once

#include "core/JsonForward.h"
#include "kit/api/records/Wallpaper.h"

#include <optional>
#include <string>

namespace tovrin::Tovrind {

// One account of a device, as user.listAccounts lists it.
struct Account {
    std::string userId;
    std::string name;
    Wallpaper wallpaper;
    // Path of the avatar image on the device.
    std::optional<std::string> avatarUrl = std::nullopt;

    const std::string& id() const { return userId; }

    static Account fromJson(const json::Json& object);

    bool operator==(const Account&) const = default;
};

}
