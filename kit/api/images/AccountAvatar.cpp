/*
 * Loads account avatars through a cache in front of the device. accountAvatarData checks the path
 * before it becomes part of a key or URL, looks it up, and on a miss has a resolved host asked by
 * fetchAvatarImage and stores the result. fetchAvatarImage works on one host and leaves the path
 * check and the cache to its caller.
 */
#include "kit/api/images/AccountAvatar.h"

#include "core/Cancellation.h"
#include "kit/api/identification/EndpointResolution.h"
#include "kit/api/images/AvatarCache.h"
#include "kit/api/images/MimeType.h"
#include "kit/api/requests/Error.h"
#include "kit/api/requests/ProcedureRequest.h"
#include "kit/api/transport/DeviceURL.h"

#include <algorithm>
#include <ranges>
#include <vector>

namespace tovrin::Tovrind {

namespace {

using namespace std::chrono_literals;

constexpr auto avatarFailure = "Couldn\u2019t load the account avatar";

bool isLetterOrDigit(char c)
{
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9');
}

// Accepts "a" and "a-b", refuses "-a", "a-" and "a--b". The empty test must come first, because
// front() and back() are undefined on an empty view.
bool isValidLabel(std::string_view label)
{
    return !label.empty() && isLetterOrDigit(label.front()) && isLetterOrDigit(label.back()) &&
           std::ranges::all_of(label, [](char c) { return isLetterOrDigit(c) || c == '-'; }) &&
           !label.contains("--");
}

// The name has 64 digits plus the 5 characters of ".webp", 69 in all. Upper-case hex digits are
// refused.
bool isValidFileName(std::string_view name)
{
    constexpr std::string_view extension = ".webp";
    constexpr std::size_t digits = 64;
    return name.size() == digits + extension.size() && name.ends_with(extension) &&
           std::ranges::all_of(name.substr(0, digits), [](char c) { return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f'); });
}

}

bool isValidAvatarPath(std::string_view path)
{
    std::vector<std::string_view> parts;
    for (auto part : std::views::split(path, '/'))
        parts.emplace_back(part.begin(), part.end());
    return parts.size() == 6 && parts[0].empty() && parts[1] == "api" && parts[2] == "accounts" &&
           isValidLabel(parts[3]) && parts[4] == "avatar" && isValidFileName(parts[5]);
}

asio::awaitable<std::string> fetchAvatarImage(std::string host, std::string deviceId, std::string path)
{
    auto url = deviceURL("https://", host, path);
    if (!url)
        throw Error(0, "Invalid host: " + host, Error::Kind::server);
    platform::http::Request request(std::move(*url));
    request.timeoutInterval = 10s;
    request.setValue("image/webp", "Accept");
    auto [body, response] = co_await sendToDevice(std::move(request), host, std::move(deviceId), largestAvatar, avatarFailure);
    // All conditions must hold: a 304 is refused, and so is a 200 of type "image/png".
    const bool accepted = response.statusCode >= 200 && response.statusCode <= 299 && mimeType(response) == "image/webp" &&
                          body.size() <= largestAvatar;
    if (!accepted)
        throw Error(0, avatarFailure, Error::Kind::protocolFailure);
    // A structured binding is not moved implicitly on return, so without std::move the whole image
    // would be copied.
    co_return std::move(body);
}

asio::awaitable<std::string> accountAvatarData(Target target, std::string path)
{
    if (!isValidAvatarPath(path))
        throw Error(0, "Invalid account avatar path", Error::Kind::protocolFailure);
    const std::string key = AvatarCache::key(target.deviceId, path);
    if (auto cached = AvatarCache::shared().object(key))
        co_return std::move(*cached);
    // Copied because target is moved away in the next statement. The lambda refers to this copy
    // and to path, which live in the coroutine frame while the call is awaited.
    const std::string deviceId = target.deviceId;
    auto bytes = co_await withResolvedEndpoint(std::move(target), false, [&](std::string host) {
        return fetchAvatarImage(std::move(host), deviceId, path);
    });
    // A picker that went away meanwhile must not fill the cache.
    co_await checkCancellation();
    AvatarCache::shared().setObject(key, bytes);
    co_return bytes;
}

}
