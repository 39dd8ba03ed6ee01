#include "platform/security/CoreDumps.h"

#include "platform/security/KeychainLogger.h"

#include <cerrno>

#include <sys/prctl.h>
#include <sys/resource.h>

namespace tovrin::platform::security {

namespace {

// The user's limit, as this process was started with it; written once, before any thread runs.
rlimit userCoreLimit{};
bool userCoreLimitKnown = false;

}

void preventCoreDumps()
{
    // Not dumpable, the kernel writes no core whatever the core pattern, a crash handler's pipe
    // included, and the user's other processes can no longer read this one's memory through
    // ptrace or /proc (root still can). The flag goes with an exec, so the programs started from
    // here (a browser, the file manager, the update helper) keep the usual behaviour.
    if (::prctl(PR_SET_DUMPABLE, 0, 0, 0, 0) != 0)
        keychainLogger().error("Cannot keep crashes from writing a core: errno %{public}d", errno);
    // For a system that dumps even processes that are not dumpable (fs.suid_dumpable 2), a crash
    // handler is told that cores are off. Only the soft limit, which is what a desktop session
    // starts with anyway; the programs started from here get the user's back.
    rlimit limit{};
    if (::getrlimit(RLIMIT_CORE, &limit) == 0) {
        userCoreLimit = limit;
        userCoreLimitKnown = true;
        limit.rlim_cur = 0;
        ::setrlimit(RLIMIT_CORE, &limit);
    }
}

void restoreCoreLimitInChild()
{
    if (userCoreLimitKnown)
        ::setrlimit(RLIMIT_CORE, &userCoreLimit);
}

}
