#pragma once

#include "platform/files/FileDescriptor.h"

#include <sys/types.h>

#include <chrono>
#include <filesystem>
#include <optional>

namespace tovrin::platform::files {

// An advisory lock on a whole file among processes (flock(2)), held for this object's lifetime or
// until the process ends. Lock files are opened for reading and writing: where flock is carried
// out by POSIX record locks (NFS), an exclusive lock needs a descriptor open for writing, and one
// open for reading only fails as if nobody could have it.
class FileLock {
public:
    enum class Mode { shared, exclusive };

    // The lock on the file at `path` (made with `permissions` when missing; a symbolic link there
    // is not followed), waited for as long as another process holds it. Throws
    // std::filesystem::filesystem_error when the file cannot be opened or locked.
    static FileLock wait(const std::filesystem::path& path, Mode mode, mode_t permissions = 0600);
    // The same, waited for at most `limit` (zero: not at all); nothing when another process held
    // it all that time.
    static std::optional<FileLock> waitFor(const std::filesystem::path& path, Mode mode,
                                           std::chrono::milliseconds limit, mode_t permissions = 0600);
    // A shared lock on the file that `file` is open on, which may be open for reading only,
    // waited for at most `limit`; nothing when it could not be had.
    static std::optional<FileLock> share(FileDescriptor file, std::chrono::milliseconds limit);

    // Whether a process holds a lock on the file, asked with an exclusive lock that is let go of
    // at once. `unknown` when the question cannot be asked (the file cannot be opened for writing,
    // the lock fails otherwise than by being held), which a caller must not take for `nobody`.
    enum class Holder { nobody, someone, unknown };
    // Of the file at `path`, which is never made: nobody holds a missing file.
    static Holder holder(const std::filesystem::path& path);
    // Of the file that `file` is open on: unknown where a descriptor open for reading only
    // cannot ask for an exclusive lock.
    static Holder holder(const FileDescriptor& file);

private:
    explicit FileLock(FileDescriptor file) : file_(std::move(file)) {}

    FileDescriptor file_;
};

}
