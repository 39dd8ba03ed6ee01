/*
 * Builds a wallpaper record from JSON in which both members are required, and maps an id and a
 * rendition to the matching image path.
 */
#include "kit/api/records/Wallpaper.h"

#include "core/Json.h"

#include <utility>

namespace tovrin::Tovrind {

Wallpaper Wallpaper::fromJson(const json::Json& object)
{
    return Wallpaper{json::required<std::string>(object, "id"), json::required<std::string>(object, "brandColorHsl")};
}

std::string wallpaperImagePath(std::string_view wallpaperId, WallpaperImageRendition rendition)
{
    const std::string id(wallpaperId);
    switch (rendition) {
    case WallpaperImageRendition::large: return "/assets/wallpapers/generated-avif/large/" + id + ".avif";
    case WallpaperImageRendition::medium: return "/assets/wallpapers/generated-avif/medium/" + id + ".avif";
    case WallpaperImageRendition::jpegFallback: return "/assets/wallpapers/" + id + ".jpg";
    }
    // A new enumerator needs its own case above, since reaching this line is undefined behaviour.
    std::unreachable();
}

}
