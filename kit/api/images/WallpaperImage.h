#pragma once

#include "core/Asio.h"
#include "kit/api/records/Wallpaper.h"
#include "kit/devices/TovrindTarget.h"

#include <cstddef>
#include <string>

namespace tovrin::Tovrind {

// Wallpapers are read through this bound, well above any rendition the device serves.
inline constexpr std::size_t largestWallpaper = 16 * 1024 * 1024;

// The image of one wallpaper rendition on the host, whatever its type: any 2xx reply. The id
// must be decimal digits. Throws Tovrind::Error ("Couldn’t load the wallpaper" for a refused
// reply) or CancellationError.
asio::awaitable<std::string> wallpaperData(std::string host, std::string deviceId, std::string id,
                                           WallpaperImageRendition rendition);

// The same from the device's working host, one more host after a connectivity failure; nothing
// is cached.
asio::awaitable<std::string> wallpaperData(Target target, std::string id, WallpaperImageRendition rendition);

}
