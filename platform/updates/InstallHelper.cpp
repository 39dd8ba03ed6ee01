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

// Starts `program` in place of this process; returns only when it could not be started.
void startInPlace(const std::filesystem::path& program)
{
    ::execl(program.c_str(), program.c_str(), static_cast<char*>(nullptr));
    std::fprintf(stderr, "tovrin-update-install: cannot relaunch %s: %s\n", program.c_str(), std::strerror(errno));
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

Installation installStagedVersion(const InstallRoot& root, const std::filesystem::path& staging,
                                  const std::string& build, pid_t application, bool relaunch, const ExitWait& wait)
{
    InstallMarker marker{.build = build, .relaunched = relaunch, .failure = ""};
    const auto failed = [&](std::string failure) {
        // Nobody else will use the folder: the application let go of it when it started the helper.
        std::error_code ignored;
        std::filesystem::remove_all(staging, ignored);
        marker.relaunched = false;
        marker.failure = std::move(failure);
        return Installation{.status = finish(root, marker), .previous = {}};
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
    Installation installed;
    try {
        installed.previous = swapInVersion(root, staging, build);
    } catch (const std::exception& error) {
        std::fprintf(stderr, "tovrin-update-install: %s\n", error.what());
        return failed(notInstalled);
    }
    installed.status = finish(root, marker);
    return installed;
}

int installAndRelaunch(const InstallRoot& root, const std::filesystem::path& staging, const std::string& build,
                       pid_t application, const std::optional<std::filesystem::path>& relaunch)
{
    const Installation installed = installStagedVersion(root, staging, build, application, relaunch.has_value());
    if (!relaunch)
        return installed.status;
    const std::filesystem::path program = root.current() / *relaunch;
    startInPlace(program);
    if (installed.status != 0 || installed.previous.empty())
        return 1;
    // The new version cannot be started, so it must not stay current: the autostart entry would
    // start nothing either. The version that ran before is kept for this.
    try {
        swapBackVersion(root, installed.previous, build);
    } catch (const std::exception& error) {
        std::fprintf(stderr, "tovrin-update-install: cannot go back to %s: %s\n", installed.previous.c_str(),
                     error.what());
        return 1;
    }
    finish(root, InstallMarker{.build = build, .relaunched = false, .failure = notInstalled});
    startInPlace(program);
    return 1;
}

}
