/*
 * Loads a wallpaper image from a given host, or from a host resolved for a target by running the
 * first function inside withResolvedEndpoint. The id is checked on each attempt, before a URL is
 * built, and of the reply only the status is tested here.
 */
#include "kit/api/images/WallpaperImage.h"

#include "kit/api/identification/EndpointResolution.h"
#include "kit/api/images/MimeType.h"
#include "kit/api/requests/Error.h"
#include "kit/api/requests/ProcedureRequest.h"
#include "kit/api/transport/DeviceURL.h"

#include <algorithm>

namespace tovrin::Tovrind {

namespace {

using namespace std::chrono_literals;

constexpr auto wallpaperFailure = "Couldn\u2019t load the wallpaper";

// Decimal ASCII digits only: the id goes into the URL path unescaped.
bool isWallpaperId(std::string_view id)
{
    // The empty test is needed because all_of is true for an empty range.
    return !id.empty() && std::ranges::all_of(id, [](char c) { return c >= '0' && c <= '9'; });
}

}

asio::awaitable<std::string> wallpaperData(std::string host, std::string deviceId, std::string id,
                                           WallpaperImageRendition rendition)
{
    // The id is tested first, so wallpaperImagePath is reached only with digits. A refused id and
    // an unusable host both leave url empty, and nothing is sent.
    auto url = isWallpaperId(id) ? deviceURL("https://", host, wallpaperImagePath(id, rendition)) : std::nullopt;
    if (!url)
        throw Error(0, "Invalid host: " + host, Error::Kind::server);
    platform::http::Request request(std::move(*url));
    request.timeoutInterval = 10s;
    auto [body, response] = co_await sendToDevice(std::move(request), host, std::move(deviceId), largestWallpaper,
                                                      wallpaperFailure);
    if (response.statusCode < 200 || response.statusCode > 299)
        throw Error(0, wallpaperFailure, Error::Kind::server);
    co_return std::move(body);
}

asio::awaitable<std::string> wallpaperData(Target target, std::string id, WallpaperImageRendition rendition)
{
    const std::string deviceId = target.deviceId;
    // The callback may run again for another host, so it passes copies of deviceId and id.
    // Capturing by reference works because this coroutine stays suspended, with its frame alive,
    // until the call ends.
    co_return co_await withResolvedEndpoint(std::move(target), false, [&](std::string host) {
        return wallpaperData(std::move(host), deviceId, id, rendition);
    });
}

}
