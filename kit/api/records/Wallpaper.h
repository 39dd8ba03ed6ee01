#pragma once

#include "core/JsonForward.h"

#include <string>
#include <string_view>

namespace tovrin::Tovrind {

// An account's wallpaper. The brand colour is carried as the device sends it.
struct Wallpaper {
    std::string id;
    std::string brandColorHsl;

    static Wallpaper fromJson(const json::Json& object);

    bool operator==(const Wallpaper&) const = default;
};

// The image files the device offers for one wallpaper.
enum class WallpaperImageRendition { large, medium, jpegFallback };

// The path of one wallpaper image on the device. The id is inserted unchanged: the wallpaper
// fetch checks it before it asks for the path.
std::string wallpaperImagePath(std::string_view wallpaperId, WallpaperImageRendition rendition);

}
