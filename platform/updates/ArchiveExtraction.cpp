#include "platform/updates/ArchiveExtraction.h"

#include "core/CancellationError.h"
#include "platform/files/Files.h"
#include "platform/updates/StagingTree.h"
#include "platform/updates/UpdaterError.h"

#include <archive.h>
#include <archive_entry.h>

#include <algorithm>
#include <memory>

namespace tovrin::platform::updates {

namespace fs = std::filesystem;

namespace {

const UpdaterError unusable("The update could not be prepared.", "Its archive is damaged or holds unexpected files.");

// What a failed step of `writer` means: a failure the system reported is the disk's; what the
// writer refuses of its own accord (it reports no system error) is the archive's.
[[noreturn]] void writeFailed(archive* writer)
{
    const int error = archive_errno(writer);
    if (error <= 0)
        throw unusable;
    throw ExtractionWriteError(std::error_code(error, std::generic_category()));
}

using ReadArchive = std::unique_ptr<archive, decltype(&archive_read_free)>;
using DiskWriter = std::unique_ptr<archive, decltype(&archive_write_free)>;

ReadArchive opened(const fs::path& path)
{
    ReadArchive reader(archive_read_new(), archive_read_free);
    if (!reader || archive_read_support_filter_all(reader.get()) != ARCHIVE_OK ||
        archive_read_support_format_all(reader.get()) != ARCHIVE_OK ||
        archive_read_open_filename(reader.get(), path.c_str(), 64 * 1024) != ARCHIVE_OK)
        throw unusable;
    return reader;
}

// A relative path that never climbs above where it starts.
bool staysInside(const fs::path& path)
{
    if (path.empty() || path.is_absolute())
        return false;
    for (const fs::path& part : path)
        if (part == "..")
            return false;
    return true;
}

// The entry's path inside the staging folder; throws when the entry may not be extracted.
fs::path checkedPath(archive_entry* entry)
{
    const char* name = archive_entry_pathname(entry);
    if (!name || archive_entry_hardlink(entry))
        throw unusable;
    const fs::path path(name);
    if (!staysInside(path))
        throw unusable;
    return path;
}

// What the entry makes; throws for anything but a file, a folder or a link with a target.
StagingTree::Kind checkedKind(archive_entry* entry)
{
    switch (archive_entry_filetype(entry)) {
    case AE_IFREG:
        return StagingTree::Kind::file;
    case AE_IFDIR:
        return StagingTree::Kind::folder;
    case AE_IFLNK:
        if (!archive_entry_symlink(entry))
            throw unusable;
        return StagingTree::Kind::link;
    default:
        throw unusable;
    }
}

// Checks every entry and the bounds without writing anything; answers the sum of entry sizes.
std::uint64_t checkedTotalSize(const fs::path& path, const ExtractionLimits& limits)
{
    const ReadArchive reader = opened(path);
    StagingTree tree;
    std::uint64_t total = 0;
    std::size_t entries = 0;
    archive_entry* entry = nullptr;
    int status = ARCHIVE_OK;
    while ((status = archive_read_next_header(reader.get(), &entry)) == ARCHIVE_OK) {
        const StagingTree::Kind kind = checkedKind(entry);
        const char* target = kind == StagingTree::Kind::link ? archive_entry_symlink(entry) : "";
        if (!tree.add(checkedPath(entry), kind, target))
            throw unusable;
        const la_int64_t size = archive_entry_size(entry);
        if (size < 0 || ++entries > limits.entries || std::uint64_t(size) > limits.totalSize - total)
            throw unusable;
        total += std::uint64_t(size);
        if (archive_read_data_skip(reader.get()) != ARCHIVE_OK)
            throw unusable;
    }
    // An empty archive would install an empty version.
    if (status != ARCHIVE_EOF || entries == 0)
        throw unusable;
    return total;
}

// A stop is heard between blocks, so a quit never waits for more than one block to be written.
void throwIfStopped(const std::stop_token& stop)
{
    if (stop.stop_requested())
        throw CancellationError();
}

void extractChecked(const fs::path& path, const fs::path& staging, std::uint64_t total,
                    const std::function<void(double)>& progress, const std::stop_token& stop)
{
    const ReadArchive reader = opened(path);
    // Paths are made absolute under the staging folder here, after the check refused absolute and
    // climbing ones and links that lead out; the writer still refuses ".." and writing through
    // links. Owners are never restored.
    DiskWriter writer(archive_write_disk_new(), archive_write_free);
    if (!writer || archive_write_disk_set_options(writer.get(), ARCHIVE_EXTRACT_SECURE_NODOTDOT |
                                                                   ARCHIVE_EXTRACT_SECURE_SYMLINKS |
                                                                   ARCHIVE_EXTRACT_TIME) != ARCHIVE_OK)
        throw unusable;
    std::uint64_t written = 0;
    archive_entry* entry = nullptr;
    int status = ARCHIVE_OK;
    while ((status = archive_read_next_header(reader.get(), &entry)) == ARCHIVE_OK) {
        throwIfStopped(stop);
        checkedKind(entry);
        const fs::path target = staging / checkedPath(entry);
        archive_entry_set_pathname(entry, target.c_str());
        if (archive_write_header(writer.get(), entry) != ARCHIVE_OK)
            writeFailed(writer.get());
        const void* block = nullptr;
        std::size_t size = 0;
        la_int64_t offset = 0;
        int data = ARCHIVE_OK;
        while ((data = archive_read_data_block(reader.get(), &block, &size, &offset)) == ARCHIVE_OK) {
            if (archive_write_data_block(writer.get(), block, size, offset) != ARCHIVE_OK)
                writeFailed(writer.get());
            written += size;
            progress(total ? std::clamp(double(written) / double(total), 0.0, 1.0) : 0.0);
            throwIfStopped(stop);
        }
        if (data != ARCHIVE_EOF)
            throw unusable;
        if (archive_write_finish_entry(writer.get()) != ARCHIVE_OK)
            writeFailed(writer.get());
    }
    if (status != ARCHIVE_EOF)
        throw unusable;
    if (archive_write_close(writer.get()) != ARCHIVE_OK)
        writeFailed(writer.get());
    // The version is named `current` later by a rename: its files must be on disk by then, or a
    // power cut could leave it empty files to start from.
    files::syncTree(staging);
    files::syncFolder(staging.parent_path());
    progress(1.0);
}

}

ExtractionWriteError::ExtractionWriteError(std::error_code error)
    : UpdaterError("The update could not be prepared.", writeFailureSuggestion(error))
{
}

void extractArchive(const fs::path& archive, const fs::path& staging, const ExtractionLimits& limits,
                    const std::function<void(double)>& progress, std::stop_token stop)
{
    std::error_code error;
    fs::remove_all(staging, error);
    try {
        const std::uint64_t total = checkedTotalSize(archive, limits);
        fs::create_directories(staging);
        extractChecked(archive, staging, total, progress, stop);
    } catch (const fs::filesystem_error& failure) {
        fs::remove_all(staging, error);
        throw ExtractionWriteError(failure.code());
    } catch (...) {
        // Refused, failed or stopped: no part of a version is left.
        fs::remove_all(staging, error);
        throw;
    }
}

}
