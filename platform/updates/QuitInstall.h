#pragma once

#include "platform/updates/InstallHelperLaunch.h"

#include <mutex>
#include <optional>

namespace tovrin::platform::updates {

// The install that the application's end hands to its helper, whichever way it ends: its quit, or
// the end it comes to at once when the display goes, on whichever thread finds that. The updater
// keeps it current; the helper is started once, for the install held then.
class QuitInstall {
public:
    // Nothing: the end installs nothing.
    void offer(std::optional<InstallRequest> request);
    // Starts the helper for the install offered, unless it was started already. Any thread.
    void handOver();

private:
    std::mutex mutex_;
    std::optional<InstallRequest> request_;
    bool handedOver_ = false;
};

}
