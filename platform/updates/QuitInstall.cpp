/*
 * Holds the latest install request under a mutex until the application ends, then starts the
 * helper for it at most once.
 */
#include "platform/updates/QuitInstall.h"

#include "platform/log/Logger.h"
#include "platform/updates/UpdaterError.h"

namespace tovrin::platform::updates {

namespace {

const log::Logger logger("com.tovrin.mac", "Updates");

}

void QuitInstall::offer(std::optional<InstallRequest> request)
{
    const std::lock_guard lock(mutex_);
    request_ = std::move(request);
}

void QuitInstall::handOver()
{
    std::optional<InstallRequest> request;
    {
        const std::lock_guard lock(mutex_);
        if (handedOver_)
            return;
        // Set even when no request is held, so the first call decides: a later offer is stored but
        // never started.
        handedOver_ = true;
        request = std::exchange(request_, std::nullopt);
    }
    if (!request)
        return;
    try {
        launchInstallHelper(*request);
    } catch (const UpdaterError& error) {
        logger.error("Update installation failed: %{public}s", error.localizedDescription());
    }
}

}
