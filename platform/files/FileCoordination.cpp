#include "platform/files/FileCoordination.h"

#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

#include <cerrno>
#include <system_error>

namespace tovrin::platform::files {

std::filesystem::path FileCoordination::lockPath(const std::filesystem::path& file)
{
    std::filesystem::path lock = file;
    lock += ".lock";
    return lock;
}

FileCoordination::FileCoordination(const std::filesystem::path& file, Access access)
{
    auto lock = lockPath(file);
    descriptor_ = ::open(lock.c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0600);
    if (descriptor_ < 0)
        throw std::filesystem::filesystem_error("cannot open the lock file", lock,
                                                std::error_code(errno, std::generic_category()));
    int operation = access == Access::writing ? LOCK_EX : LOCK_SH;
    while (::flock(descriptor_, operation) != 0) {
        if (errno == EINTR)
            continue;
        int error = errno;
        ::close(descriptor_);
        throw std::filesystem::filesystem_error("cannot lock the file", lock,
                                                std::error_code(error, std::generic_category()));
    }
}

FileCoordination::~FileCoordination()
{
    ::close(descriptor_);
}

}
