/*
 * Answers each change of the network path with a new fallback scan and, beside it, a forced probe
 * of all saved devices, then syncs the shares of those with a session. Changes are handled one
 * after another.
 */
#include "app/state/AppState.h"

#include "core/TaskGroup.h"
#include "kit/api/identification/EndpointResolution.h"
#include "platform/network/PathMonitor.h"

#include <algorithm>

namespace tovrin {

namespace {

using namespace std::chrono_literals;

constexpr auto probeWait = 100ms;

}

asio::awaitable<void> AppState::monitorNetworkPath(std::weak_ptr<AppState> weak,
                                                   std::shared_ptr<platform::network::PathMonitor> monitor)
{
    // The first path is the network as watching began, not a change.
    if (!co_await monitor->next())
        co_return;
    while (co_await monitor->next()) {
        // Held for one change only and released before the next wait, so watching does not keep
        // the state alive.
        auto self = weak.lock();
        if (!self)
            co_return;
        co_await self->handleNetworkChange();
    }
}

asio::awaitable<void> AppState::handleNetworkChange()
{
    auto self = shared_from_this();
    co_await withTaskGroup<void>([self](TaskGroup<void>& group) -> asio::awaitable<void> {
        group.addTask([self]() { return self->runFallbackScan(); });
        std::set<std::string> ids;
        for (const auto& [id, saved] : self->config->savedDevices())
            ids.insert(id);
        // Without saved devices only the scan is left to do.
        if (ids.empty())
            co_return;
        // A device probed now would be left out of the forced probe.
        while (std::ranges::any_of(ids, [&](const std::string& id) { return self->probesInFlight->contains(id); }))
            co_await sleepFor(probeWait);
        // Done before the probe, so that it does not reuse a host resolved on the earlier network.
        for (const auto& id : ids)
            co_await Tovrind::invalidateResolvedHost(Tovrind::Target(id, {}));
        co_await self->probe(ids, true);
        for (const auto& id : ids)
            if (self->sessions->contains(id))
                self->startTask([self, id]() { return self->syncShares(id, true); });
    });
}

}
