/*
 * Takes the exclusive file lock that makes a process the installation's one writer, either waiting
 * for it or trying once and answering null.
 */
#include "platform/updates/InstallLock.h"

namespace tovrin::platform::updates {

namespace {

constexpr mode_t lockFileMode = 0644;

}

InstallLock InstallLock::wait(const InstallRoot& root)
{
    return InstallLock(files::FileLock::wait(root.lockFile(), files::FileLock::Mode::exclusive, lockFileMode));
}

std::unique_ptr<InstallLock> InstallLock::ifFree(const InstallRoot& root)
{
    std::error_code missing;
    if (!std::filesystem::is_directory(root.root, missing))
        return nullptr;
    try {
        // A limit of zero makes this a single try.
        auto lock = files::FileLock::waitFor(root.lockFile(), files::FileLock::Mode::exclusive,
                                             std::chrono::milliseconds(0), lockFileMode);
        if (!lock)
            return nullptr;
        return std::unique_ptr<InstallLock>(new InstallLock(std::move(*lock)));
    } catch (const std::filesystem::filesystem_error&) {
        // A lock file that cannot be opened or locked looks the same as a held lock, so
        // installLockWithin retries it until its limit.
        return nullptr;
    }
}

}
