/*
 * Takes and probes flock(2) locks on files opened by path or handed in as descriptors. A lock
 * object keeps its descriptor open, and closing that descriptor is what lets the lock go.
 * Unlimited waits block in the kernel, while limited waits and holder queries go through one
 * non-blocking attempt that returns an error number.
 */
#include "platform/files/FileLock.h"

#include <fcntl.h>
#include <sys/file.h>

#include <cerrno>
#include <system_error>
#include <thread>

namespace tovrin::platform::files {

namespace fs = std::filesystem;

namespace {

using namespace std::chrono_literals;

// flock(2) cannot be waited on with a limit, so a limited wait asks again at this pace.
constexpr auto retryInterval = 20ms;

int operation(FileLock::Mode mode)
{
    return mode == FileLock::Mode::exclusive ? LOCK_EX : LOCK_SH;
}

// Makes one attempt that does not block and returns 0 or the errno; a signal's interruption is no
// answer, so it asks again.
int tryLock(const FileDescriptor& file, int operation)
{
    int locked = 0;
    do
        locked = ::flock(file.get(), operation | LOCK_NB);
    while (locked != 0 && errno == EINTR);
    return locked == 0 ? 0 : errno;
}

// Zero once the lock is had; EWOULDBLOCK when another held it past the limit; else why not.
int lockWithin(const FileDescriptor& file, int operation, std::chrono::milliseconds limit)
{
    // The steady clock keeps a change of the system time from stretching or cutting the wait.
    const auto deadline = std::chrono::steady_clock::now() + limit;
    for (;;) {
        const int error = tryLock(file, operation);
        // The attempt comes before the deadline check, so a limit of zero still tries once. With
        // 50 ms, tries fall at about 0, 20, 40 and 60 ms, so the wait can overrun by about one
        // interval.
        if (error != EWOULDBLOCK || std::chrono::steady_clock::now() >= deadline)
            return error;
        std::this_thread::sleep_for(retryInterval);
    }
}

FileDescriptor openLockFile(const fs::path& path, mode_t permissions)
{
    // Close-on-exec matters for the lock itself: a program started from here would otherwise
    // inherit the descriptor and could keep the lock held after this object is gone.
    FileDescriptor file(::open(path.c_str(), O_RDWR | O_CREAT | O_NOFOLLOW | O_CLOEXEC, permissions));
    if (file.get() < 0)
        throw fs::filesystem_error("cannot open the lock file", path, std::error_code(errno, std::generic_category()));
    return file;
}

[[noreturn]] void failLock(const fs::path& path, int error)
{
    throw fs::filesystem_error("cannot lock the file", path, std::error_code(error, std::generic_category()));
}

}

FileLock FileLock::wait(const fs::path& path, Mode mode, mode_t permissions)
{
    FileDescriptor file = openLockFile(path, permissions);
    int locked = 0;
    do
        locked = ::flock(file.get(), operation(mode));
    while (locked != 0 && errno == EINTR);
    if (locked != 0)
        failLock(path, errno);
    return FileLock(std::move(file));
}

std::optional<FileLock> FileLock::waitFor(const fs::path& path, Mode mode, std::chrono::milliseconds limit,
                                          mode_t permissions)
{
    FileDescriptor file = openLockFile(path, permissions);
    const int error = lockWithin(file, operation(mode), limit);
    if (error == EWOULDBLOCK)
        return std::nullopt;
    if (error != 0)
        failLock(path, error);
    return FileLock(std::move(file));
}

// Takes over the descriptor, so it is closed on failure too. A timeout and a failing lock call
// both give nothing.
std::optional<FileLock> FileLock::share(FileDescriptor file, std::chrono::milliseconds limit)
{
    if (file.get() < 0 || lockWithin(file, LOCK_SH, limit) != 0)
        return std::nullopt;
    return FileLock(std::move(file));
}

FileLock::Holder FileLock::holder(const fs::path& path)
{
    const FileDescriptor file(::open(path.c_str(), O_RDWR | O_NOFOLLOW | O_CLOEXEC));
    // No O_CREAT here, so asking leaves no file behind.
    if (file.get() < 0)
        return errno == ENOENT ? Holder::nobody : Holder::unknown;
    return holder(file);
}

// The lock belongs to the open file description, so `file` must not carry one already: the probe
// would convert it and then drop it.
FileLock::Holder FileLock::holder(const FileDescriptor& file)
{
    if (file.get() < 0)
        return Holder::unknown;
    switch (tryLock(file, LOCK_EX)) {
    case 0:
        ::flock(file.get(), LOCK_UN);
        return Holder::nobody;
    case EWOULDBLOCK:
        return Holder::someone;
    default:
        return Holder::unknown;
    }
}

}
