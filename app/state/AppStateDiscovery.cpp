#include "app/state/AppState.h"

#include "core/Cancellation.h"
#include "kit/api/discovery/DefaultHostScan.h"
#include "kit/api/identification/DeviceIdentification.h"
#include "kit/api/transport/NormalizedHost.h"

#include <algorithm>

namespace tovrin {

namespace {

using namespace std::chrono_literals;

constexpr auto identificationRetryDelay = 500ms;
constexpr auto initialReachabilityDelay = 250ms;
constexpr auto initialDiscoveryWindow = 2s;

void insertHostsOf(const IdentifiedDevice& device, std::set<std::string>& hosts)
{
    hosts.insert(normalizedHost(device.host()));
    hosts.insert(normalizedHost(device.discoveryHost()));
    for (const auto& address : device.addresses())
        hosts.insert(normalizedHost(address));
}

}

std::set<std::string> AppState::knownDeviceIds() const
{
    auto known = *explicitlyClaimedDeviceIds;
    for (const auto& [id, saved] : config->savedDevices())
        known.insert(id);
    return known;
}

void AppState::handleDiscoveryUpdate(const std::vector<Candidate>& candidates)
{
    if (*candidateIdentificationTask)
        (*candidateIdentificationTask)->cancel();
    if (!candidates.empty()) {
        std::set<std::string> hosts;
        for (const auto& candidate : candidates)
            hosts.insert(normalizedHost(candidate.host));
        pendingNativeHosts.set(std::move(hosts));
        refreshUpdateRequiredDevices();
        // The list stays as it is until this identification publishes.
        candidateIdentificationTask.set(startTask([weak = weak_from_this(), candidates]() {
            return runCandidateIdentification(weak, candidates);
        }));
        return;
    }
    pendingNativeHosts.set({});
    candidateIdentificationTask.set(std::nullopt);
    mdnsIdentifiedCandidates.set({});
    if (*initialDiscoveryWindowElapsed)
        initialDiscoveryInProgress.set(false);
    refreshUpdateRequiredDevices();
    rebuildDevices();
}

// Holds the state only between its waits, so that a state that is gone ends it quietly.
asio::awaitable<void> AppState::runCandidateIdentification(std::weak_ptr<AppState> weak,
                                                           std::vector<Candidate> candidates)
{
    std::set<std::string> known;
    if (auto self = weak.lock())
        known = self->knownDeviceIds();
    else
        co_return;
    auto identified = co_await Tovrind::identify(candidates, known);
    const bool cancelled = co_await isCancelled();
    bool retry = false;
    if (auto self = weak.lock())
        retry = identified.empty() && *self->initialDiscoveryInProgress && !cancelled;
    else
        co_return;
    if (retry) {
        co_await sleepFor(identificationRetryDelay);
        identified = co_await Tovrind::identify(candidates, known);
    }
    if (co_await isCancelled())
        co_return;
    if (auto self = weak.lock())
        self->publishIdentified(identified);
}

// Runs in one step, with no wait, so that no newer list can come in between.
void AppState::publishIdentified(const std::vector<IdentifiedDevice>& identified)
{
    candidateIdentificationTask.set(std::nullopt);
    pendingNativeHosts.set({});
    mdnsIdentifiedCandidates.set(identified);
    initialDiscoveryInProgress.set(false);
    refreshUpdateRequiredDevices();
    for (const auto& device : identified) {
        const auto found = config->savedDevices().find(device.id());
        if (found == config->savedDevices().end())
            continue;
        auto merged = found->second;
        merged.mergeVerifiedDiscovery(device);
        if (merged == found->second)
            continue;
        // The identity stays published; it is merged again at the next identification.
        if (changeConfig([&](Config& saved) { saved.save(merged); }))
            break;
    }
    rebuildDevices();
}

asio::awaitable<void> AppState::runFallbackScan()
{
    fallbackDiscoveryGeneration.mutate([](auto& generation) { ++generation; });
    const auto generation = *fallbackDiscoveryGeneration;
    auto found = co_await Tovrind::discoverFallbackHosts();
    // A rescan started meanwhile has its own scan.
    if (*fallbackDiscoveryGeneration != generation)
        co_return;
    fallbackUpdateRequiredDevices.set(std::move(found));
    refreshUpdateRequiredDevices();
}

asio::awaitable<void> AppState::runInitialReachabilityCheck()
{
    co_await sleepFor(initialReachabilityDelay);
    co_await retryUnavailableSessions();
    co_await probe(unidentifiedSavedDeviceIds(), false);
    completedInitialReachabilityCheck.set(true);
    refreshUpdateRequiredDevices();
    rebuildDevices();
}

asio::awaitable<void> AppState::runInitialDiscoveryWindow()
{
    co_await sleepFor(initialDiscoveryWindow);
    initialDiscoveryWindowElapsed.set(true);
    if (!*candidateIdentificationTask)
        initialDiscoveryInProgress.set(false);
    refreshUpdateRequiredDevices();
}

void AppState::refreshUpdateRequiredDevices()
{
    if (*initialDiscoveryInProgress || !*completedInitialReachabilityCheck || *scanning) {
        updateRequiredDevices.set({});
        return;
    }
    std::set<std::string> previous;
    for (const auto& device : *updateRequiredDevices)
        previous.insert(normalizedHost(device.host));

    std::set<std::string> identified;
    for (const auto& device : *mdnsIdentifiedCandidates)
        insertHostsOf(device, identified);
    for (const auto& [id, device] : *manuallyIdentifiedCandidates)
        insertHostsOf(device, identified);
    for (const auto& [id, record] : *probes) {
        const auto saved = config->savedDevices().find(id);
        if (!record.identity || !isFresh(record) || saved == config->savedDevices().end())
            continue;
        if (record.host)
            identified.insert(normalizedHost(*record.host));
        for (const auto& host : saved->second.connectionHosts())
            identified.insert(normalizedHost(host));
    }

    // Lasting: a removed device comes back only with a later scan.
    const auto isIdentified = [&](const Tovrind::UpdateRequiredDevice& device) {
        return identified.contains(normalizedHost(device.host));
    };
    if (std::ranges::any_of(*fallbackUpdateRequiredDevices, isIdentified))
        fallbackUpdateRequiredDevices.mutate([&](auto& devices) { std::erase_if(devices, isIdentified); });

    std::set<std::string> seen;
    std::vector<Tovrind::UpdateRequiredDevice> shown;
    for (const auto& device : *fallbackUpdateRequiredDevices) {
        const auto host = normalizedHost(device.host);
        if (!seen.insert(host).second)
            continue;
        // A host being identified now is not newly shown, but one already shown stays.
        if (!pendingNativeHosts->contains(host) || previous.contains(host))
            shown.push_back(device);
    }
    std::ranges::sort(shown, {}, &Tovrind::UpdateRequiredDevice::host);
    updateRequiredDevices.set(std::move(shown));
}

std::set<std::string> AppState::unidentifiedSavedDeviceIds() const
{
    std::set<std::string> ids;
    for (const auto& [id, saved] : config->savedDevices())
        ids.insert(id);
    for (const auto& device : identifiedCandidates())
        ids.erase(device.id());
    return ids;
}

}
