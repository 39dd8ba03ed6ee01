#include "platform/updates/InstallHelper.h"

#include "platform/updates/BuildManifest.h"
#include "platform/updates/BuildNumber.h"
#include "platform/updates/InstallLock.h"
#include "platform/updates/InstallMarker.h"
#include "platform/updates/StartedProgram.h"
#include "platform/updates/VersionSwap.h"

#include <poll.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>

namespace tovrin::platform::updates {

namespace fs = std::filesystem;

namespace {

const std::string notInstalled = "The update could not be installed.";
const std::string tryAgain = "Please try again later.";
// Trying the same version again would not help.
const std::string didNotStart = "The new version did not start on this computer, so Tovrin kept the version you have. "
                                "A later update may fix this.";

void write(const InstallRoot& root, const InstallMarker& marker)
{
    try {
        marker.write(root);
    } catch (const std::exception& error) {
        std::fprintf(stderr, "tovrin-update-install: cannot write the result: %s\n", error.what());
    }
}

// Starts `executable` in place of this process; answers only when it cannot.
int startInstead(const fs::path& executable)
{
    ::execl(executable.c_str(), executable.c_str(), static_cast<char*>(nullptr));
    std::fprintf(stderr, "tovrin-update-install: cannot relaunch %s: %s\n", executable.c_str(), std::strerror(errno));
    return 1;
}

}

std::string_view installStepName(InstallStep step)
{
    switch (step) {
    case InstallStep::locked: return "locked";
    case InstallStep::versionPlaced: return "version-placed";
    case InstallStep::checking: return "checking";
    case InstallStep::checked: return "checked";
    case InstallStep::linkMade: return "link-made";
    case InstallStep::currentMoved: return "current-moved";
    case InstallStep::resultWritten: return "result-written";
    case InstallStep::relaunching: return "relaunching";
    }
    return "";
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

int installAndRelaunch(const InstallRoot& root, const fs::path& staging, const std::string& build, pid_t application,
                       const std::optional<Relaunch>& relaunch, const InstallSeams& seams)
{
    const fs::path version = root.versions() / build;
    InstallMarker marker{.build = build, .relaunched = false, .failure = "", .advice = ""};
    // `current` names the version that ran when this is called: it is started again when asked to.
    const auto failed = [&](std::string failure, std::string advice) {
        // Nobody else will use the folder: the application let go of it when it started the helper.
        std::error_code ignored;
        fs::remove_all(staging, ignored);
        marker.relaunched = false;
        marker.failure = std::move(failure);
        marker.advice = std::move(advice);
        write(root, marker);
        return relaunch ? startInstead(root.current() / relaunch->executable) : 1;
    };
    if (!seams.waitForExit(application, installQuitLimit))
        return failed("Tovrin did not quit, so the update was not installed.", tryAgain);
    std::optional<InstallLock> lock;
    try {
        lock.emplace(InstallLock::wait(root));
    } catch (const fs::filesystem_error& error) {
        std::fprintf(stderr, "tovrin-update-install: %s\n", error.what());
        return failed(notInstalled, tryAgain);
    }
    seams.reached(InstallStep::locked);
    // Only a folder that says it is this build, and that can be started, is moved in: what the
    // helper was handed may have lost files since.
    const auto manifest = manifestBuild(staging);
    if (!manifest || manifest != parseBuildNumber(build)) {
        std::fprintf(stderr, "tovrin-update-install: %s does not hold build %s\n", staging.c_str(), build.c_str());
        return failed(notInstalled, tryAgain);
    }
    if (!holdsRunnableExecutable(staging)) {
        std::fprintf(stderr, "tovrin-update-install: %s is missing or cannot be run\n",
                     (staging / executableName).c_str());
        return failed(notInstalled, tryAgain);
    }
    try {
        placeVersion(root, staging, build);
    } catch (const fs::filesystem_error& error) {
        std::fprintf(stderr, "tovrin-update-install: %s\n", error.what());
        return failed(notInstalled, tryAgain);
    }
    seams.reached(InstallStep::versionPlaced);
    const auto removeVersion = [&] {
        std::error_code ignored;
        fs::remove_all(version, ignored);
    };
    // `current` moves only to a version seen to start: a run bit says little, and a version
    // missing a library, one that crashes as it starts or one that cannot load its panel would
    // leave the autostart entry and the menu starting nothing.
    if (!seams.check(version / executableName, [&] { seams.reached(InstallStep::checking); })) {
        removeVersion();
        return failed(notInstalled, didNotStart);
    }
    seams.reached(InstallStep::checked);
    fs::path previous;
    try {
        previous = makeCurrent(root, build, [&] { seams.reached(InstallStep::linkMade); });
    } catch (const fs::filesystem_error& error) {
        std::fprintf(stderr, "tovrin-update-install: %s\n", error.what());
        removeVersion();
        return failed(notInstalled, tryAgain);
    }
    seams.reached(InstallStep::currentMoved);
    const auto kept = [&] {
        removeVersionsBut(root, {build, previous.filename().string()});
        return 0;
    };
    marker.relaunched = relaunch.has_value();
    write(root, marker);
    seams.reached(InstallStep::resultWritten);
    if (!relaunch)
        return kept();
    const fs::path executable = root.current() / relaunch->executable;
    if (!relaunch->instanceSocket) {
        kept();
        return startInstead(executable);
    }
    {
        // Its real start, with the display, counts only once it answers as a second launch is
        // answered; one that ends or stays silent is ended and the version before comes back.
        StartedProgram relaunched({executable.string()}, StartedProgram::Lifetime::outlivesStarter);
        seams.reached(InstallStep::relaunching);
        if (answersAt(*relaunch->instanceSocket, relaunched, launchCheckLimit)) {
            relaunched.letGo();
            return kept();
        }
        std::fprintf(stderr, "tovrin-update-install: the relaunched %s did not answer\n", executable.c_str());
    }
    if (previous.empty())
        return failed(notInstalled, didNotStart);
    try {
        makeCurrent(root, previous.filename().string());
    } catch (const fs::filesystem_error& error) {
        std::fprintf(stderr, "tovrin-update-install: cannot go back to %s: %s\n", previous.c_str(), error.what());
        return failed(notInstalled, tryAgain);
    }
    removeVersion();
    return failed(notInstalled, didNotStart);
}

}
