#include "platform/updates/InstallHelper.h"

#include "platform/updates/BuildManifest.h"
#include "platform/updates/BuildNumber.h"
#include "platform/updates/InstallMarker.h"
#include "platform/updates/VersionSwap.h"

#include <poll.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>

namespace tovrin::platform::updates {

namespace {

int finish(const InstallRoot& root, const InstallMarker& marker)
{
    try {
        marker.write(root);
    } catch (const std::exception& error) {
        std::fprintf(stderr, "tovrin-update-install: cannot write the result: %s\n", error.what());
    }
    return marker.failure.empty() ? 0 : 1;
}

}

bool waitForExit(pid_t pid, std::chrono::milliseconds limit)
{
    const int descriptor = int(::syscall(SYS_pidfd_open, pid, 0));
    if (descriptor < 0)
        return errno == ESRCH;
    pollfd waiting{.fd = descriptor, .events = POLLIN, .revents = 0};
    int ready = 0;
    do
        ready = ::poll(&waiting, 1, int(limit.count()));
    while (ready < 0 && errno == EINTR);
    ::close(descriptor);
    return ready > 0;
}

int installStagedVersion(const InstallRoot& root, const std::filesystem::path& staging, const std::string& build,
                         pid_t application, bool relaunch, const ExitWait& wait)
{
    InstallMarker marker{.build = build, .relaunched = relaunch, .failure = ""};
    const auto failed = [&](std::string failure) {
        marker.relaunched = false;
        marker.failure = std::move(failure);
        return finish(root, marker);
    };
    if (!wait(application, installQuitLimit))
        return failed("Tovrin did not quit, so the update was not installed.");
    // Only a folder that says it is this build is moved in: what the helper was handed may have
    // lost files since, and half a version must never become the current one.
    const auto manifest = manifestBuild(staging);
    if (!manifest || manifest != parseBuildNumber(build)) {
        std::fprintf(stderr, "tovrin-update-install: %s does not hold build %s\n", staging.c_str(), build.c_str());
        return failed("The update could not be installed.");
    }
    try {
        swapInVersion(root, staging, build);
    } catch (const std::exception& error) {
        std::fprintf(stderr, "tovrin-update-install: %s\n", error.what());
        return failed("The update could not be installed.");
    }
    return finish(root, marker);
}

}
