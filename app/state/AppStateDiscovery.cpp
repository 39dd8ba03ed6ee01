/*
 * Turns lists of announced network candidates into identified devices and works out which hosts to
 * show as needing an update. A new list enters through handleDiscoveryUpdate, which queues unknown
 * candidates; a limited number of tasks identify them, and each answer returns through
 * candidateIdentified, which refills the free slot and leads to publishIdentified. That step
 * writes the found devices to the shared state and merges them into the saved records. A fallback
 * scan, a first reachability check and a timed window run beside this, and
 * refreshUpdateRequiredDevices combines their results, showing nothing until the start phase is
 * over.
 */
#include "app/state/AppState.h"

#include "core/Cancellation.h"
#include "kit/api/discovery/DefaultHostScan.h"
#include "kit/api/identification/DeviceIdentification.h"
#include "kit/api/transport/NormalizedHost.h"

#include <algorithm>
#include <tuple>

namespace tovrin {

namespace {

using namespace std::chrono_literals;

constexpr auto identificationRetryDelay = 500ms;
constexpr auto initialReachabilityDelay = 250ms;
// An empty candidate list within this time leaves the initial discovery in progress; a device
// found sooner ends it early.
constexpr auto initialDiscoveryWindow = 2s;
constexpr std::size_t concurrentIdentifications = 16;

// Adds the normalized form of each host and address of the device, so that a scan result matches
// whichever of them it was found under.
void insertHostsOf(const IdentifiedDevice& device, std::set<std::string>& hosts)
{
    hosts.insert(normalizedHost(device.host()));
    hosts.insert(normalizedHost(device.discoveryHost()));
    for (const auto& address : device.addresses())
        hosts.insert(normalizedHost(address));
}

}

// Works on a copy, so adding the saved ids leaves the claimed set as it was. Each identification
// task gets its own snapshot.
std::set<std::string> AppState::knownDeviceIds() const
{
    auto known = *explicitlyClaimedDeviceIds;
    for (const auto& [id, saved] : config->savedDevices())
        known.insert(id);
    return known;
}

// The list is the complete current one, so a candidate missing from it has departed. Say A is
// identified, B proved no device and C is still running, and the new list holds A, B and D: A
// keeps its answer, B is queued again, C is cancelled and D is queued.
void AppState::handleDiscoveryUpdate(const std::vector<Candidate>& candidates)
{
    discoveredCandidates = std::set<Candidate>(candidates.begin(), candidates.end());
    const auto departed = [&](const Candidate& candidate) { return !discoveredCandidates.contains(candidate); };
    // A device found for a candidate still announced stays: each is identified once. One that
    // proved no device (a device busy or starting up times out) is tried again with a later list.
    std::erase_if(candidateIdentities, [&](const auto& entry) { return departed(entry.first) || !entry.second; });
    std::erase_if(candidatesToIdentify, departed);
    // A candidate that leaves and is announced again later gets its delayed retry anew.
    std::erase_if(retriedCandidates, departed);
    std::erase_if(candidateIdentifications, [&](const auto& entry) {
        if (!departed(entry.first))
            return false;
        // The task is absent while startCandidateIdentifications has reserved the entry but not
        // yet stored the task.
        if (entry.second)
            entry.second->cancel();
        return true;
    });
    // With nothing announced there is nothing to retry, and the published results are cleared
    // directly. The initial discovery ends here only after its window, since an empty list right
    // at the start may just be early.
    if (candidates.empty()) {
        if (identificationRetry)
            identificationRetry->cancel();
        identificationRetry.reset();
        pendingNativeHosts.set({});
        mdnsIdentifiedCandidates.set({});
        if (*initialDiscoveryWindowElapsed)
            initialDiscoveryInProgress.set(false);
        refreshUpdateRequiredDevices();
        rebuildDevices();
        return;
    }
    const std::set<Candidate> waiting(candidatesToIdentify.begin(), candidatesToIdentify.end());
    for (const auto& candidate : discoveredCandidates) {
        // A candidate is either answered, running or queued; testing all three keeps it from being
        // identified twice at once.
        if (!candidateIdentities.contains(candidate) && !candidateIdentifications.contains(candidate) &&
            !waiting.contains(candidate))
            candidatesToIdentify.push_back(candidate);
    }
    startCandidateIdentifications();
    // Published even when no identification has ended, so that departed devices go and new pending
    // hosts show.
    publishIdentified();
}

// True while a task runs, a candidate waits in the queue or the delayed retry has yet to finish.
// The initial discovery is not called fruitless before this turns false.
bool AppState::identifyingCandidates() const
{
    return !candidateIdentifications.empty() || !candidatesToIdentify.empty() ||
           (identificationRetry && !identificationRetry->isFinished());
}

// Fills the free slots from the front of the queue. With 20 new candidates, 16 start and 4 wait,
// and each one that ends lets the next begin through candidateIdentified.
void AppState::startCandidateIdentifications()
{
    // Each identification holds connections and a name lookup; a crowded network must not
    // start them all at once.
    while (candidateIdentifications.size() < concurrentIdentifications && !candidatesToIdentify.empty()) {
        // Taken off the queue before the task starts, because a task that ends at once calls this
        // method again from within and must not find the same candidate.
        auto candidate = std::move(candidatesToIdentify.front());
        candidatesToIdentify.pop_front();
        // The entry is reserved first: it counts towards the limit, and candidateIdentified needs
        // it there to remove if the task ends at once.
        candidateIdentifications.emplace(candidate, std::nullopt);
        auto task = startTask([weak = weak_from_this(), candidate, known = knownDeviceIds()]() {
            return runCandidateIdentification(weak, candidate, known);
        });
        // An identification that ended at once has removed its entry already.
        if (const auto running = candidateIdentifications.find(candidate); running != candidateIdentifications.end())
            running->second = std::move(task);
    }
}

// Holds the state only after its wait, so that a state that is gone ends it quietly.
asio::awaitable<void> AppState::runCandidateIdentification(std::weak_ptr<AppState> weak, Candidate candidate,
                                                           std::set<std::string> knownDeviceIds)
{
    auto identified = co_await Tovrind::identifyCandidate(candidate, std::move(knownDeviceIds), std::nullopt, false);
    // A cancelled identification belongs to a candidate that left the list.
    if (co_await isCancelled())
        co_return;
    if (auto self = weak.lock())
        self->candidateIdentified(candidate, std::move(identified));
}

// Frees the slot before refilling it. An empty answer is stored too, which marks the candidate as
// tried and makes it eligible for the retry.
void AppState::candidateIdentified(const Candidate& candidate, std::optional<IdentifiedDevice> identified)
{
    candidateIdentifications.erase(candidate);
    candidateIdentities.insert_or_assign(candidate, std::move(identified));
    startCandidateIdentifications();
    // The retry waits until all running and queued work is done, so that one delay serves every
    // failed candidate. If A was found and B was not, the retry starts for B; should B fail again,
    // it is in retriedCandidates and no further retry starts for it.
    if (!identifyingCandidates() && std::ranges::any_of(candidateIdentities, [&](const auto& entry) {
            return !entry.second && !retriedCandidates.contains(entry.first);
        })) {
        identificationRetry = startTask([weak = weak_from_this()]() { return retryCandidateIdentification(weak); });
        // The initial discovery waits for the retry when it found nothing.
        if (*initialDiscoveryInProgress &&
            std::ranges::none_of(candidateIdentities, [](const auto& entry) { return entry.second.has_value(); }))
            return;
    }
    publishIdentifiedSoon();
}

// Gathers answers that arrive close together: however many end before the posted handler runs,
// they lead to one publication.
void AppState::publishIdentifiedSoon()
{
    if (identifiedPublicationQueued)
        return;
    identifiedPublicationQueued = true;
    asio::post(mainLoop_, [weak = weak_from_this()] {
        if (auto self = weak.lock()) {
            // Cleared before publishing, so that an answer arriving from then on can queue a new
            // publication.
            self->identifiedPublicationQueued = false;
            self->publishIdentified();
        }
    });
}

asio::awaitable<void> AppState::retryCandidateIdentification(std::weak_ptr<AppState> weak)
{
    co_await sleepFor(identificationRetryDelay);
    auto self = weak.lock();
    if (!self || co_await isCancelled())
        co_return;
    // Dropped first, because this task is still running and identifyingCandidates would otherwise
    // go on counting it as pending work.
    self->identificationRetry.reset();
    // Each candidate that proved no device gets one more try.
    std::erase_if(self->candidateIdentities, [&](const auto& entry) {
        if (entry.second || self->retriedCandidates.contains(entry.first))
            return false;
        // The candidate moves from the answers to the queue, which makes its host pending again
        // until the new answer comes.
        self->retriedCandidates.insert(entry.first);
        self->candidatesToIdentify.push_back(entry.first);
        return true;
    });
    self->startCandidateIdentifications();
    self->publishIdentified();
}

// Runs in one step, with no wait, so that no newer list can come in between.
void AppState::publishIdentified()
{
    std::vector<IdentifiedDevice> found;
    for (const auto& [candidate, identified] : candidateIdentities)
        if (identified)
            found.push_back(*identified);
    // At most one device per id: the one whose host sorts first.
    std::ranges::sort(found, [](const auto& left, const auto& right) {
        // The id breaks ties between equal hosts, so the order does not depend on how the
        // candidates are stored.
        return std::tie(left.host(), left.id()) < std::tie(right.host(), right.id());
    });
    std::set<std::string> ids;
    // The insertion reports false for an id already seen, so only the first entry in sorted order
    // stays. One device found under two hosts is published once.
    std::erase_if(found, [&](const IdentifiedDevice& device) { return !ids.insert(device.id()).second; });

    // Hosts announced but not yet answered. refreshUpdateRequiredDevices holds these back from
    // being newly shown; a candidate with an empty answer is no longer among them.
    std::set<std::string> pending;
    for (const auto& candidate : discoveredCandidates)
        if (!candidateIdentities.contains(candidate))
            pending.insert(normalizedHost(candidate.host));
    pendingNativeHosts.set(std::move(pending));
    mdnsIdentifiedCandidates.set(found);
    // One found device is enough to end the initial discovery; without any, it lasts until no
    // identification is left.
    if (!found.empty() || !identifyingCandidates())
        initialDiscoveryInProgress.set(false);
    refreshUpdateRequiredDevices();
    for (const auto& device : found) {
        const auto saved = config->savedDevices().find(device.id());
        if (saved == config->savedDevices().end())
            continue;
        // Merged into a copy and compared, so that a device that tells nothing new causes no write
        // of the config.
        auto merged = saved->second;
        merged.mergeVerifiedDiscovery(device);
        if (merged == saved->second)
            continue;
        // The identity stays published; it is merged again when the next answer is published.
        if (changeConfig([&](Config& config) { config.save(merged); }))
            break;
    }
    rebuildDevices();
}

asio::awaitable<void> AppState::runFallbackScan()
{
    // Marks this scan as the newest. If a scan starts at generation 4 and another raises it to 5
    // meanwhile, the first finds 5 instead of 4 on its return and drops its result.
    fallbackDiscoveryGeneration.mutate([](auto& generation) { ++generation; });
    const auto generation = *fallbackDiscoveryGeneration;
    auto found = co_await Tovrind::discoverFallbackHosts();
    // A rescan started meanwhile has its own scan.
    if (*fallbackDiscoveryGeneration != generation)
        co_return;
    fallbackUpdateRequiredDevices.set(std::move(found));
    refreshUpdateRequiredDevices();
}

// Gives saved devices a chance to answer before any host is shown as needing an update:
// refreshUpdateRequiredDevices keeps the list empty until the flag set here is true.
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
    // Identifications still running keep the initial discovery open; publishIdentified then ends
    // it.
    if (!identifyingCandidates())
        initialDiscoveryInProgress.set(false);
    refreshUpdateRequiredDevices();
}

// Starts from the fallback scan's result, takes away each host that has proved to be an identified
// device and publishes the rest, one entry per normalized host, sorted by host.
void AppState::refreshUpdateRequiredDevices()
{
    if (*initialDiscoveryInProgress || !*completedInitialReachabilityCheck || *scanning) {
        updateRequiredDevices.set({});
        return;
    }
    // Read before the list is replaced below, since a host already shown is treated differently
    // from a new one.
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
        // A probe counts only with an identity, while fresh and for a device still saved. It then
        // covers the probed host and all the saved connection hosts, as the scan may have met the
        // device under another of them.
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
    // Tested first, so that the stored list is changed only when there is something to remove.
    if (std::ranges::any_of(*fallbackUpdateRequiredDevices, isIdentified))
        fallbackUpdateRequiredDevices.mutate([&](auto& devices) { std::erase_if(devices, isIdentified); });

    std::set<std::string> seen;
    std::vector<Tovrind::UpdateRequiredDevice> shown;
    for (const auto& device : *fallbackUpdateRequiredDevices) {
        const auto host = normalizedHost(device.host);
        // Two spellings with the same normalized form are one host; the first entry wins.
        if (!seen.insert(host).second)
            continue;
        // A host being identified now is not newly shown, but one already shown stays.
        if (!pendingNativeHosts->contains(host) || previous.contains(host))
            shown.push_back(device);
    }
    std::ranges::sort(shown, {}, &Tovrind::UpdateRequiredDevice::host);
    updateRequiredDevices.set(std::move(shown));
}

// Starts from all saved ids and removes those discovery has already identified, so the probes
// using this set skip devices that have answered.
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
