#pragma once

#include "platform/updates/LaunchCheck.h"
#include "platform/updates/UpdateConfiguration.h"

#include <sys/types.h>

#include <chrono>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>

namespace tovrin::platform::updates {

// The application gets this long to quit before the installation gives up.
inline constexpr std::chrono::milliseconds installQuitLimit = std::chrono::seconds(60);

// Whether the process ended within `limit`. A process that is already gone has ended.
bool waitForExit(pid_t pid, std::chrono::milliseconds limit);

using ExitWait = std::function<bool(pid_t pid, std::chrono::milliseconds limit)>;

// Whether the version that `executable` starts shows that it starts.
using LaunchCheck = std::function<bool(const std::filesystem::path& executable)>;

// What the install helper does before it relaunches anything: waits for `application` to end,
// swaps `staging` in as `build` when its build manifest says it is that build and its executable
// can be run, and keeps it only once `check` saw it start; otherwise `current` goes back to the
// version before it. Leaves the marker for the next launch and answers the helper's exit status:
// 0 once installed, 1 when it gave up, refused the folder or failed. A folder it does not keep is
// removed.
int installStagedVersion(const InstallRoot& root, const std::filesystem::path& staging, const std::string& build,
                         pid_t application, bool relaunch, const ExitWait& wait = waitForExit,
                         const LaunchCheck& check = [](const std::filesystem::path& executable) {
                             return passesLaunchCheck(executable);
                         });

// The whole helper: installs as installStagedVersion does, then, when `relaunch` (a path under
// `current`) is given, starts it in place of this process: the new version, or the one before
// it, which tells the failure. Answers the exit status when nothing was started.
int installAndRelaunch(const InstallRoot& root, const std::filesystem::path& staging, const std::string& build,
                       pid_t application, const std::optional<std::filesystem::path>& relaunch);

}
