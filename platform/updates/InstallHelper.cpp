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
#include <cstring>

namespace tovrin::platform::updates {

namespace {

const std::string notInstalled = "The update could not be installed.";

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
                         pid_t application, bool relaunch, const ExitWait& wait, const LaunchCheck& check)
{
    InstallMarker marker{.build = build, .relaunched = relaunch, .failure = ""};
    const auto failed = [&](std::string failure) {
        // Nobody else will use the folder: the application let go of it when it started the helper.
        std::error_code ignored;
        std::filesystem::remove_all(staging, ignored);
        marker.relaunched = false;
        marker.failure = std::move(failure);
        return finish(root, marker);
    };
    if (!wait(application, installQuitLimit))
        return failed("Tovrin did not quit, so the update was not installed.");
    // Only a folder that says it is this build, and that can be started, is moved in: what the
    // helper was handed may have lost files since, and `current` must always start a Tovrin.
    const auto manifest = manifestBuild(staging);
    if (!manifest || manifest != parseBuildNumber(build)) {
        std::fprintf(stderr, "tovrin-update-install: %s does not hold build %s\n", staging.c_str(), build.c_str());
        return failed(notInstalled);
    }
    if (!holdsRunnableExecutable(staging)) {
        std::fprintf(stderr, "tovrin-update-install: %s is missing or cannot be run\n",
                     (staging / executableName).c_str());
        return failed(notInstalled);
    }
    std::filesystem::path previous;
    try {
        previous = swapInVersion(root, staging, build);
    } catch (const std::exception& error) {
        std::fprintf(stderr, "tovrin-update-install: %s\n", error.what());
        return failed(notInstalled);
    }
    // A run bit says little: a version missing a library, or one that hangs as it starts, must
    // not stay current, or the autostart entry and the menu would start nothing. The version
    // that ran before is kept for this.
    if (!check(root.current() / executableName)) {
        try {
            if (!previous.empty())
                swapBackVersion(root, previous, build);
        } catch (const std::exception& error) {
            std::fprintf(stderr, "tovrin-update-install: cannot go back to %s: %s\n", previous.c_str(), error.what());
        }
        return failed(notInstalled);
    }
    return finish(root, marker);
}

int installAndRelaunch(const InstallRoot& root, const std::filesystem::path& staging, const std::string& build,
                       pid_t application, const std::optional<std::filesystem::path>& relaunch)
{
    const int status = installStagedVersion(root, staging, build, application, relaunch.has_value());
    if (!relaunch)
        return status;
    const std::filesystem::path program = root.current() / *relaunch;
    ::execl(program.c_str(), program.c_str(), static_cast<char*>(nullptr));
    std::fprintf(stderr, "tovrin-update-install: cannot relaunch %s: %s\n", program.c_str(), std::strerror(errno));
    return 1;
}

}
