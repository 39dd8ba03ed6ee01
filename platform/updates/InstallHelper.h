#pragma once

#include "platform/updates/UpdateConfiguration.h"

#include <sys/types.h>

#include <chrono>
#include <filesystem>
#include <functional>
#include <string>

namespace tovrin::platform::updates {

// The application gets this long to quit before the installation gives up.
inline constexpr std::chrono::milliseconds installQuitLimit = std::chrono::seconds(60);

// Whether the process ended within `limit`. A process that is already gone has ended.
bool waitForExit(pid_t pid, std::chrono::milliseconds limit);

using ExitWait = std::function<bool(pid_t pid, std::chrono::milliseconds limit)>;

// What the install helper does before it relaunches anything: waits for `application` to end,
// swaps `staging` in as `build` when its build manifest says it is that build, and leaves the
// marker for the next launch. Answers the helper's exit status: 0 once installed, 1 when it gave
// up, refused the folder or failed.
int installStagedVersion(const InstallRoot& root, const std::filesystem::path& staging, const std::string& build,
                         pid_t application, bool relaunch, const ExitWait& wait = waitForExit);

}
