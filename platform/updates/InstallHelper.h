#pragma once

#include "platform/updates/LaunchCheck.h"
#include "platform/updates/UpdateConfiguration.h"

#include <sys/types.h>

#include <chrono>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <string_view>

namespace tovrin::platform::updates {

// The application gets this long to quit before the installation gives up.
inline constexpr std::chrono::milliseconds installQuitLimit = std::chrono::seconds(60);

// Whether the process ended within `limit`. A process that is already gone has ended.
bool waitForExit(pid_t pid, std::chrono::milliseconds limit);

// The points between the helper's steps, in their order, where a test may stop it.
enum class InstallStep {
    locked,         // it is the installation's one writer
    versionPlaced,  // the staged folder is versions/<build>, `current` unchanged
    checking,       // the launch check's process runs
    checked,        // the new version passed its check
    linkMade,       // the new link waits beside `current`
    currentMoved,   // `current` names the new version
    resultWritten,  // the marker for the next launch is written
    relaunching,    // the relaunched version runs, its answer awaited
};
inline constexpr InstallStep lastInstallStep = InstallStep::relaunching;

// How a step is named where the helper is told to stop at it.
std::string_view installStepName(InstallStep step);

// What the install helper can be given in place of its own waits and checks, and told at each
// step.
struct InstallSeams {
    std::function<bool(pid_t pid, std::chrono::milliseconds limit)> waitForExit = updates::waitForExit;
    // Whether the version that `executable` starts shows that it starts; `whileRunning` is called
    // while its check runs.
    std::function<bool(const std::filesystem::path& executable, const std::function<void()>& whileRunning)> check =
        [](const std::filesystem::path& executable, const std::function<void()>& whileRunning) {
            return passesLaunchCheck(executable, launchCheckLimit, whileRunning);
        };
    std::function<void(InstallStep)> reached = [](InstallStep) {};
};

// What is started once the new version is current: `executable`, a path under `current`, and
// where it answers as a running instance answers a second launch (none: the application had no
// instance socket, and its start goes unconfirmed).
struct Relaunch {
    std::filesystem::path executable;
    std::optional<std::string> instanceSocket;
};

// The whole helper: waits for `application` to end, then, as the installation's one writer,
// places `staging` as versions/<build> when its build manifest says it is that build and its
// executable can be run, checks that it starts, and only then makes it current. With `relaunch`,
// the new version is started and kept only once it answers; otherwise, or when anything before
// fails, `current` stays on (or goes back to) the version before, which is started in place of
// this process and tells the failure. The version before and the versions Tovrin runs from stay;
// older ones go once the new version is kept. Leaves the marker for the next launch and answers
// the exit status when nothing was started in its place: 0 once installed, 1 when it gave up,
// refused the folder or failed. A folder it does not keep is removed.
int installAndRelaunch(const InstallRoot& root, const std::filesystem::path& staging, const std::string& build,
                       pid_t application, const std::optional<Relaunch>& relaunch, const InstallSeams& seams = {});

}
