/*
 * Holds the details SavedDevice keeps for one account, in a map keyed by account id, which is why
 * the id is no field here.
 */
#pragma once

#include "core/JsonForward.h"

#include <optional>
#include <string>

namespace tovrin {

// One account's entry in a saved device.
struct SavedAccountProfile {
    std::string name;
    std::string wallpaperId;
    std::optional<std::string> wallpaperBrandColorHsl;
    std::string role;

    static SavedAccountProfile fromJson(const json::Json& object);
    json::Json toJson() const;

    friend bool operator==(const SavedAccountProfile&, const SavedAccountProfile&) = default;
};

}
