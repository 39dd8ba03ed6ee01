#pragma once

#include "platform/updates/LaunchCheck.h"
#include "platform/updates/Trial.h"
#include "platform/updates/UpdateConfiguration.h"

#include <sys/types.h>

#include <chrono>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace tovrin::platform::updates {

// The application gets this long to quit before the installation gives up.
inline constexpr std::chrono::milliseconds installQuitLimit = std::chrono::seconds(60);
// Another writer of the installation (scripts/install) gets this long to finish.
inline constexpr std::chrono::milliseconds installLockLimit = std::chrono::seconds(30);

// Whether the process ended within `limit`. A process that is already gone has ended.
bool waitForExit(pid_t pid, std::chrono::milliseconds limit);

// The points between the helper's steps, in their order, where a test may stop it.
enum class InstallStep {
    locked,         // it is the installation's one writer
    versionPlaced,  // the staged folder is versions/<build>, `current` unchanged
    checking,       // the launch check's process runs
    checked,        // the new version passed its check
    relaunching,    // the version on trial runs, its confirmation awaited
    linkMade,       // confirmed, the new link waits beside `current`
    currentMoved,   // `current` names the new version
};
inline constexpr InstallStep lastInstallStep = InstallStep::currentMoved;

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
    std::chrono::milliseconds lockLimit = installLockLimit;
    std::chrono::milliseconds trialLimit = updates::trialLimit;
    std::function<void(InstallStep)> reached = [](InstallStep) {};
};

// The whole helper: waits for `application` to end, then, as the installation's one writer,
// places `staging` as versions/<build> when its build manifest says it is that build and its
// executable can be run, and checks that it starts. With `relaunch` (the executable's path inside
// a version), the new version is started on trial at once and made current once it confirms;
// without, it is recorded for a trial at the next launch. A version that fails, or does not
// confirm, is removed and the version before, which stays current throughout, is started in place
// of this process when a relaunch was asked for. Older versions go once the new version is kept.
// The marker for the next launch is true whenever this process ends, killed or not. Answers the
// exit status when nothing was started in its place: 0 once done, 1 when it gave up, refused the
// folder or failed. A folder it does not keep is removed.
int installAndRelaunch(const InstallRoot& root, const std::filesystem::path& staging, const std::string& build,
                       pid_t application, const std::optional<std::filesystem::path>& relaunch,
                       const InstallSeams& seams = {});

// The trial of the version that an earlier helper recorded for the next launch, started in place
// of that launch with its `arguments`: as the relaunch of installAndRelaunch, `relaunch` the
// executable's path inside a version. Without such a version, `current` is started.
int tryRecordedVersion(const InstallRoot& root, const std::filesystem::path& relaunch,
                       const std::vector<std::string>& arguments, const InstallSeams& seams = {});

}
