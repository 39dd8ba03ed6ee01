#pragma once

#include "platform/files/FileLock.h"
#include "platform/updates/UpdateConfiguration.h"

#include <memory>

namespace tovrin::platform::updates {

// One writer of an installation at a time: an exclusive flock(2) on its lock file, held as long
// as this lives. scripts/install takes the same lock (flock(1) on the same file). Programs started
// meanwhile do not inherit it.
class InstallLock {
public:
    // Waits until no other writer holds the lock. Throws std::filesystem::filesystem_error when the
    // file cannot be opened or locked.
    static InstallLock wait(const InstallRoot& root);
    // The lock, unless another writer holds it now.
    static std::unique_ptr<InstallLock> ifFree(const InstallRoot& root);

    InstallLock(InstallLock&&) = default;

private:
    explicit InstallLock(files::FileLock lock) : lock_(std::move(lock)) {}

    files::FileLock lock_;
};

}
