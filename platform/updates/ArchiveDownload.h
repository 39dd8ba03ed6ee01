#pragma once

#include "core/Asio.h"
#include "platform/updates/UpdateItem.h"

#include <cstdint>
#include <filesystem>
#include <functional>
#include <optional>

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
// The item's archive when a download of it has completed: a regular file in its download
// directory, of the item's length when the feed gives one. Nothing for a download that was cut.
std::optional<std::filesystem::path> downloadedArchive(const UpdateItem& item);
// Removes what downloads that never ended (a crash, a logout, a power cut) left in the download
// directories. Called at a start, before any download begins.
void removePartialDownloads();

// Downloads the item's archive into `directory`, made afresh, and answers the file. The bytes go
// to a temporary name beside it, which takes the archive's name only once all of them are
// received, checked against the feed's length and synced, so that a download cut at any point
// leaves no archive. A reply other than 200, a length other than the feed's, a minute with
// nothing received or a failed write throws UpdaterError; the directory is removed then and on
// cancellation (CancellationError passes through). The download as a whole has no time limit.
asio::awaitable<std::filesystem::path> downloadArchive(http::Session& session, const UpdateItem& item,
                                                       std::filesystem::path directory, DownloadProgress progress);

}
