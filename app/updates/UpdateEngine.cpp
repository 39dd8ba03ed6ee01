/*
 * Packs an updater's construction and the way onto its thread into two functions, so that a caller
 * can use the engine without knowing the loop, the host or the configuration.
 */
#include "app/updates/UpdateEngine.h"

#include "platform/bundle/Bundle.h"
#include "platform/updates/Updater.h"

namespace tovrin::updates {

UpdateEngine UpdateEngine::onLoop(asio::any_io_executor loop, platform::updates::UpdaterHost host,
                                  std::filesystem::path executable)
{
    return {
        .make =
            [loop, host = std::move(host), executable = std::move(executable)](
                std::shared_ptr<platform::updates::UserDriver> driver) -> std::shared_ptr<platform::updates::SoftwareUpdater> {
            // The configuration is read when `make` runs, not when onLoop() does. The host is
            // copied, as `make` may be called again.
            return platform::updates::Updater::make(
                loop, platform::updates::UpdateConfiguration::read(platform::bundle::Bundle::main(), executable),
                std::move(driver), host);
        },
        .post = [loop](std::function<void()> work) { asio::post(loop, std::move(work)); },
    };
}

}
