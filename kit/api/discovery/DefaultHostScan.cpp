/*
 * Probes the default host names in a task group and returns the devices that need an update,
 * sorted by host. A cancelled scan returns an empty list, even if some hosts had answered.
 */
#include "kit/api/discovery/DefaultHostScan.h"

#include "core/Cancellation.h"
#include "core/TaskGroup.h"
#include "kit/api/discovery/UpdateRequiredProbe.h"

#include <algorithm>
#include <optional>

namespace tovrin::Tovrind {

namespace {

using Answer = std::optional<UpdateRequiredDevice>;

asio::awaitable<Answer> probeDefaultHost(std::string host)
{
    if (co_await isCancelled())
        co_return std::nullopt;
    // A current device also answers system.version at its default name.
    bool updateRequired = false;
    try {
        updateRequired = co_await isUpdateRequired(host);
    } catch (...) {
        // Any failure, cancellation included, counts as no answer, so one unreachable host does
        // not end the scan for the others.
        co_return std::nullopt;
    }
    if (!updateRequired || co_await isCancelled())
        co_return std::nullopt;
    co_return UpdateRequiredDevice{std::move(host)};
}

}

asio::awaitable<std::vector<UpdateRequiredDevice>> discoverFallbackHosts()
{
    auto found = co_await withTaskGroup<Answer>([](TaskGroup<Answer>& group) -> asio::awaitable<std::vector<UpdateRequiredDevice>> {
        for (auto host : defaultHostNames)
            group.addTask(probeDefaultHost(std::string(host)));
        std::vector<UpdateRequiredDevice> answered;
        // The outer optional is empty once the group has no more results; the inner one is empty
        // for a host with nothing to report.
        while (auto ended = co_await group.next())
            if (*ended)
                answered.push_back(std::move(**ended));
        co_return answered;
    });
    if (co_await isCancelled())
        co_return std::vector<UpdateRequiredDevice>{};
    std::ranges::sort(found, {}, &UpdateRequiredDevice::host);
    co_return found;
}

}
