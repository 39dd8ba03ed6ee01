#include "platform/updates/RunningExecutable.h"

#include "platform/files/FileDescriptor.h"

#include <cerrno>

#include <fcntl.h>
#include <sys/file.h>

namespace tovrin::platform::updates {

void holdOwnExecutable()
{
    // Never closed: the lock goes when the process ends. The programs started from here are not
    // Tovrin and hold nothing of it.
    const int executable = ::open("/proc/self/exe", O_RDONLY | O_CLOEXEC);
    if (executable < 0)
        return;
    // Waits only while an installer asks whether the version runs, which it lets go of at once.
    while (::flock(executable, LOCK_SH) != 0 && errno == EINTR) {
    }
}

bool executableIsHeld(const std::filesystem::path& executable)
{
    const files::FileDescriptor asking(::open(executable.c_str(), O_RDONLY | O_CLOEXEC));
    // A lock is the file's, not the name's: a hard link elsewhere to a running file runs too.
    return asking.get() >= 0 && ::flock(asking.get(), LOCK_EX | LOCK_NB) != 0 && errno == EWOULDBLOCK;
}

}
