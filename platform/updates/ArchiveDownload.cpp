/*
 * Downloads an update archive into a folder of its own and later finds it again. Bytes go to a
 * partial file, which is synced and renamed only once its length has been checked, so the final
 * name stands for a finished download. Until the end a guard object owns the folder and removes it
 * on any exception or cancellation. Network, damage and disk failures reach the caller as separate
 * updater errors.
 */
#include "platform/updates/ArchiveDownload.h"

#include "platform/files/FileDescriptor.h"
#include "platform/files/Files.h"
#include "platform/http/Session.h"
#include "platform/http/URLError.h"
#include "platform/updates/UpdateURL.h"
#include "platform/updates/UpdaterError.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>

namespace tovrin::platform::updates {

namespace fs = std::filesystem;

namespace {

constexpr const char* archiveName = "archive";
// What a download writes until it is complete.
constexpr const char* partialName = "archive.partial";

// An archive takes as long as the link needs; only a link that has gone quiet ends it.
constexpr auto idleLimit = std::chrono::seconds(60);

const UpdaterError downloadFailed("The update could not be downloaded.",
                                  "Please check your network connection and try again later.");
const UpdaterError damaged("The update is damaged.", "Please try again later.");
const UpdaterError notSaved("The update could not be saved.", "Please try again later.");

// Removes a download's folder when the download does not finish, cancelled included.
class PartialDownload {
public:
    explicit PartialDownload(fs::path directory) : directory_(std::move(directory)) {}
    ~PartialDownload()
    {
        if (!kept_) {
            std::error_code ignored;
            fs::remove_all(directory_, ignored);
        }
    }
    PartialDownload(const PartialDownload&) = delete;
    PartialDownload& operator=(const PartialDownload&) = delete;

    void keep() { kept_ = true; }

private:
    fs::path directory_;
    bool kept_ = false;
};

// A write may take only part of the bytes: if 4 of 10 are taken, the loop goes on with the other
// 6. An interrupted call is repeated.
void writeAll(int file, std::string_view bytes)
{
    while (!bytes.empty()) {
        const ssize_t written = ::write(file, bytes.data(), bytes.size());
        if (written < 0 && errno == EINTR)
            continue;
        if (written <= 0)
            throw UpdaterError("The update could not be saved.",
                               writeFailureSuggestion(std::error_code(errno, std::generic_category())));
        bytes.remove_prefix(std::size_t(written));
    }
}

}

// Each build has its own folder: build 412 goes to tovrin/updates/412 under the caches folder.
fs::path downloadDirectory(std::int64_t build)
{
    return files::cachesDirectory() / "tovrin" / "updates" / std::to_string(build);
}

std::optional<fs::path> downloadedArchive(const UpdateItem& item)
{
    const fs::path archive = downloadDirectory(item.build) / archiveName;
    std::error_code error;
    // Does not follow a symbolic link, so a link under the archive's name does not count as a
    // download.
    const auto status = fs::symlink_status(archive, error);
    if (error || !fs::is_regular_file(status))
        return std::nullopt;
    // A length of 0 means that none is known, and the size is then not compared.
    if (item.length && fs::file_size(archive, error) != item.length)
        return std::nullopt;
    return archive;
}

// Finished archives stay. A partial file still being written looks the same as an abandoned one,
// so this must not run beside a download into these folders.
void removePartialDownloads()
{
    std::error_code error;
    for (const auto& download : fs::directory_iterator(files::cachesDirectory() / "tovrin" / "updates", error)) {
        std::error_code ignored;
        fs::remove(download.path() / partialName, ignored);
        // A folder left with no archive held only the cut one.
        if (fs::is_empty(download.path(), ignored))
            fs::remove(download.path(), ignored);
    }
}

asio::awaitable<fs::path> downloadArchive(http::Session& session, const UpdateItem& item, fs::path directory,
                                          DownloadProgress progress)
{
    const auto url = updateURL(item.url);
    if (!url)
        throw downloadFailed;
    std::error_code error;
    fs::remove_all(directory, error);
    // Set up before the folder is created and the file opened, so a failure in either is cleaned
    // up too. The file, declared later, is closed before the folder is removed.
    PartialDownload partial(directory);
    fs::create_directories(directory, error);
    const fs::path partialArchive = directory / partialName;
    files::FileDescriptor file(::open(partialArchive.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600));
    if (error || file.get() < 0)
        throw notSaved;
    std::uint64_t received = 0;
    try {
        http::Request request(*url);
        request.idleTimeoutInterval = idleLimit;
        // The known length doubles as the size limit; going over it is reported below as damage,
        // not as a network failure.
        http::ByteStream stream = co_await session.bytes(std::move(request), item.length ? item.length : archiveSizeLimit);
        if (stream.response().statusCode != 200)
            throw downloadFailed;
        const std::int64_t announced = stream.response().expectedContentLength;
        // The item's length comes first, then the server's if positive, else 0: with no item
        // length, an announced 5000 gives 5000 and -1 gives 0.
        progress.expectedLength(item.length ? item.length : announced > 0 ? std::uint64_t(announced) : 0);
        while (auto piece = co_await stream.next()) {
            writeAll(file.get(), *piece);
            // Started now, the writeback runs beside the download instead of all in the last fsync.
            (void)::sync_file_range(file.get(), off64_t(received), off64_t(piece->size()), SYNC_FILE_RANGE_WRITE);
            received += piece->size();
            progress.received(piece->size());
        }
    } catch (const http::URLError& failure) {
        if (failure.code() == http::URLError::Code::dataLengthExceedsMaximum)
            throw damaged;
        throw downloadFailed;
    }
    // Catches a body that ended early.
    if (item.length && received != item.length)
        throw damaged;
    // Synced before the rename, and the folder after it: a power cut leaves the whole archive
    // under its name or none.
    if (::fsync(file.get()) != 0 || ::close(file.release()) != 0)
        throw notSaved;
    const fs::path archive = directory / archiveName;
    try {
        fs::rename(partialArchive, archive);
        files::syncFolder(directory);
    } catch (const fs::filesystem_error&) {
        throw notSaved;
    }
    // Comes last: even a failed folder sync after the rename still removes everything.
    partial.keep();
    co_return archive;
}

}
