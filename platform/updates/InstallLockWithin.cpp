#include "platform/updates/InstallLockWithin.h"

#include <thread>

namespace tovrin::platform::updates {

namespace {

// How often a held lock is tried again; flock(2) has no wait with a limit.
constexpr std::chrono::milliseconds lockRetry{50};

}

std::unique_ptr<InstallLock> installLockWithin(const InstallRoot& root, std::chrono::milliseconds limit)
{
    const auto deadline = std::chrono::steady_clock::now() + limit;
    for (;;) {
        if (auto lock = InstallLock::ifFree(root))
            return lock;
        if (std::chrono::steady_clock::now() >= deadline)
            return nullptr;
        std::this_thread::sleep_for(lockRetry);
    }
}

}
