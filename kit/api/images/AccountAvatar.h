#pragma once

#include "core/Asio.h"
#include "kit/devices/TovrindTarget.h"

#include <cstddef>
#include <string>
#include <string_view>

// The avatar images of a device's accounts, fetched over the device's pinned HTTPS connection.
namespace tovrin::Tovrind {

inline constexpr std::size_t largestAvatar = 4 * 1024 * 1024;

// "/api/accounts/<label>/avatar/<64 lower-case hex digits>.webp", the label of ASCII letters,
// digits and single inner "-".
bool isValidAvatarPath(std::string_view path);

// The account's avatar image, from the process-wide cache when it was fetched before, else from
// the device's working host (one more host after a connectivity failure); cached only when the
// calling task is still running once the bytes arrive. An invalid path fails at once with
// "Invalid account avatar path". Throws Tovrind::Error or CancellationError.
asio::awaitable<std::string> accountAvatarData(Target target, std::string path);

// The WebP image at `path` on the host: a 2xx reply of type image/webp with at most 4 MiB.
// Throws Tovrind::Error ("Couldn’t load the account avatar" for a refused reply) or
// CancellationError.
asio::awaitable<std::string> fetchAvatarImage(std::string host, std::string deviceId, std::string path);

}
