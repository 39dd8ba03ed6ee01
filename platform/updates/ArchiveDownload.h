#pragma once

#include "core/Asio.h"
#include "platform/updates/UpdateItem.h"

#include <cstdint>
#include <filesystem>
#include <functional>

namespace tovrin::platform::http {
class Session;
}

namespace tovrin::platform::updates {

// An archive without an announced size is refused beyond this.
inline constexpr std::uint64_t archiveSizeLimit = 4ull * 1024 * 1024 * 1024;

struct DownloadProgress {
    // Once, when the reply's head arrives: the feed's length, else the Content-Length, else 0.
    std::function<void(std::uint64_t)> expectedLength;
    // For each piece written.
    std::function<void(std::uint64_t)> received;
};

// Where the archive of a build is downloaded: $XDG_CACHE_HOME/tovrin/updates/<build>/.
std::filesystem::path downloadDirectory(std::int64_t build);
// The archive of a build, once downloaded, in its download directory.
std::filesystem::path downloadedArchive(std::int64_t build);

// Downloads the item's archive into `directory`, made afresh, and answers the file. A reply
// other than 200, a length other than the feed's, a minute with nothing received or a failed
// write throws UpdaterError; the directory is removed then and on cancellation
// (CancellationError passes through). The download as a whole has no time limit.
asio::awaitable<std::filesystem::path> downloadArchive(http::Session& session, const UpdateItem& item,
                                                       std::filesystem::path directory, DownloadProgress progress);

}
