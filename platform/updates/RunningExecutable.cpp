#include "platform/updates/RunningExecutable.h"

#include "platform/files/FileLock.h"

#include <fcntl.h>

#include <cerrno>
#include <chrono>
#include <optional>

namespace tovrin::platform::updates {

namespace fs = std::filesystem;
using files::FileLock;

namespace {

// Only while an installer asks whether the version runs, which it lets go of at once.
constexpr std::chrono::seconds startLockWait(2);

}

void holdOwnExecutable()
{
    // Never let go of: the locks go when the process ends. The programs started from here are not
    // Tovrin and hold nothing of it.
    static std::optional<FileLock> lockFile;
    static std::optional<FileLock> executable;
    std::error_code unreadable;
    const fs::path self = fs::read_symlink("/proc/self/exe", unreadable);
    if (!unreadable) {
        try {
            lockFile = FileLock::waitFor(self.parent_path() / runningLockName, FileLock::Mode::shared, startLockWait);
        } catch (const fs::filesystem_error&) {
            // A folder this user may not write to is no installation that could remove it.
        }
    }
    // What versions that take no lock file are asked by.
    executable = FileLock::share(files::FileDescriptor(::open("/proc/self/exe", O_RDONLY | O_CLOEXEC)), startLockWait);
}

bool executableIsHeld(const fs::path& executable)
{
    const fs::path lockFile = executable.parent_path() / runningLockName;
    if (FileLock::holder(lockFile) != FileLock::Holder::nobody)
        return true;
    const files::FileDescriptor asking(::open(executable.c_str(), O_RDONLY | O_CLOEXEC));
    if (asking.get() < 0)
        return errno != ENOENT;
    // A lock is the file's, not the name's: a hard link elsewhere to a running file runs too. A
    // read-only descriptor cannot ask where flock is a record lock; then the lock file answers
    // for a version that takes one.
    switch (FileLock::holder(asking)) {
    case FileLock::Holder::nobody:
        return false;
    case FileLock::Holder::someone:
        return true;
    case FileLock::Holder::unknown:
        break;
    }
    std::error_code error;
    return !fs::exists(lockFile, error);
}

}
