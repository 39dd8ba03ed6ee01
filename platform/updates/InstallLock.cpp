#include "platform/updates/InstallLock.h"

#include <fcntl.h>
#include <sys/file.h>

#include <cerrno>

namespace tovrin::platform::updates {

namespace {

// The lock file's descriptor, to own.
int openLockFile(const InstallRoot& root)
{
    const int file = ::open(root.lockFile().c_str(), O_RDWR | O_CREAT | O_NOFOLLOW | O_CLOEXEC, 0644);
    if (file < 0)
        throw std::filesystem::filesystem_error("cannot open the installation's lock", root.lockFile(),
                                                std::error_code(errno, std::generic_category()));
    return file;
}

}

InstallLock InstallLock::wait(const InstallRoot& root)
{
    files::FileDescriptor file(openLockFile(root));
    int locked = 0;
    do
        locked = ::flock(file.get(), LOCK_EX);
    while (locked != 0 && errno == EINTR);
    if (locked != 0)
        throw std::filesystem::filesystem_error("cannot lock the installation", root.lockFile(),
                                                std::error_code(errno, std::generic_category()));
    return InstallLock(file.release());
}

std::unique_ptr<InstallLock> InstallLock::ifFree(const InstallRoot& root)
{
    std::error_code missing;
    if (!std::filesystem::is_directory(root.root, missing))
        return nullptr;
    try {
        files::FileDescriptor file(openLockFile(root));
        if (::flock(file.get(), LOCK_EX | LOCK_NB) != 0)
            return nullptr;
        return std::unique_ptr<InstallLock>(new InstallLock(file.release()));
    } catch (const std::filesystem::filesystem_error&) {
        return nullptr;
    }
}

}
