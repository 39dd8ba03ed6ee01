#pragma once

#include "platform/updates/UpdateConfiguration.h"

#include <sys/types.h>

#include <filesystem>
#include <optional>
#include <string>

namespace tovrin::platform::updates {

// What the install helper is told: which staged build to swap in once `application` has ended,
// and the executable inside the version to start afterwards, if any.
struct InstallRequest {
    std::filesystem::path helper;
    InstallRoot root;
    std::filesystem::path staging;
    std::string build;
    pid_t application = 0;
    std::optional<std::filesystem::path> relaunch;
};

// Starts the helper apart from the application, so it outlives it. Throws
// UpdaterError when it cannot be started.
void launchInstallHelper(const InstallRequest& request);

}
