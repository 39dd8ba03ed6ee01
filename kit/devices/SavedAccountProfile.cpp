/*
 * Converts one account's saved details to and from JSON. Both directions use the same four keys,
 * and only the wallpaper colour may be absent when reading.
 */
#include "kit/devices/SavedAccountProfile.h"

#include "core/Json.h"

namespace tovrin {

SavedAccountProfile SavedAccountProfile::fromJson(const json::Json& object)
{
    return SavedAccountProfile{
        .name = json::required<std::string>(object, "name"),
        .wallpaperId = json::required<std::string>(object, "wallpaperId"),
        .wallpaperBrandColorHsl = json::optional<std::string>(object, "wallpaperBrandColorHsl"),
        .role = json::required<std::string>(object, "role"),
    };
}

json::Json SavedAccountProfile::toJson() const
{
    // Keys written here must stay in step with those fromJson() requires.
    json::Json object = {{"name", name}, {"wallpaperId", wallpaperId}};
    json::putOptional(object, "wallpaperBrandColorHsl", wallpaperBrandColorHsl);
    object["role"] = role;
    return object;
}

}
