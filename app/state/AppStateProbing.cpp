/*
 * Searches for devices and checks which saved ones answer. scan() restarts discovery and runs the
 * fallback scan beside a forced probe; probe() picks the devices due, asks a few at a time and
 * hands each answer to recordProbe(), which updates the probe records and connection hosts.
 * probesInFlight keeps two probes off one device, and probeRecordsMade_ lets a probe see that its
 * answer has been overtaken.
 */
#include "app/state/AppState.h"

#include "app/state/AppStateLogger.h"
#include "app/state/IdentifySavedDevice.h"
#include "core/TaskGroup.h"

namespace tovrin {

namespace {

using namespace std::chrono_literals;

constexpr auto rescanMinimum = 2s;
constexpr std::size_t concurrentProbes = 16;

}

asio::awaitable<void> AppState::scan()
{
    if (*scanning)
        co_return;
    scanning.set(true);
    // A default-host scan still running drops its result.
    fallbackDiscoveryGeneration.mutate([](auto& generation) { ++generation; });
    fallbackUpdateRequiredDevices.set({});
    updateRequiredDevices.set({});
    discovery.stop();
    discovery.start();
    auto self = shared_from_this();
    std::exception_ptr failure;
    try {
        co_await withTaskGroup<void>([self](TaskGroup<void>& group) -> asio::awaitable<void> {
            group.addTask([self]() { return self->runFallbackScan(); });
            group.addTask([self]() { return self->probe(self->unidentifiedSavedDeviceIds(), true); });
            // Quick tasks still leave the scan showing for two seconds; waitForAll() then waits
            // for slower ones.
            co_await sleepFor(rescanMinimum);
            co_await group.waitForAll();
        });
    } catch (...) {
        failure = std::current_exception();
    }
    // Every way out ends the scan, or a cancelled one would search for good.
    scanning.set(false);
    refreshUpdateRequiredDevices();
    if (failure)
        std::rethrow_exception(failure);
}

asio::awaitable<void> AppState::probe(std::set<std::string> deviceIds, bool force)
{
    const auto now = Clock::current().now();
    std::set<std::string> selected;
    for (const auto& id : deviceIds) {
        if (probesInFlight->contains(id))
            continue;
        const auto record = probes->find(id);
        // force passes over the cooldown but not the in-flight check above. A device without a
        // record is due at once.
        if (record == probes->end() || force || now - record->second.checkedAt > probeCooldown)
            selected.insert(id);
    }
    if (selected.empty())
        co_return;
    // Marked before the first wait, so that an overlapping call leaves these devices out.
    probesInFlight.mutate([&](auto& ids) { ids.insert(selected.begin(), selected.end()); });

    // A result recorded for a device after its probe started is newer than the probe's answer.
    std::map<std::string, std::uint64_t> recordsAtStart;
    for (const auto& id : selected)
        recordsAtStart[id] = probeRecordsMade_[id];
    // Copies: the saved devices may change while the probes run.
    std::vector<SavedDevice> saved;
    for (const auto& id : selected) {
        const auto found = config->savedDevices().find(id);
        // A device no longer saved gets no probe, so nothing later would take its mark off.
        if (found != config->savedDevices().end())
            saved.push_back(found->second);
        else
            probesInFlight.mutate([&](auto& ids) { ids.erase(id); });
    }
    using Answer = std::pair<std::string, std::optional<SavedDeviceIdentity>>;
    co_await withTaskGroup<Answer>([&](TaskGroup<Answer>& group) -> asio::awaitable<void> {
        // Each probe holds connections and a name lookup: many saved devices are probed a few at
        // a time, the next one starting as one ends.
        auto next = saved.begin();
        const auto startNext = [&] {
            if (next == saved.end())
                return;
            group.addTask([device = *next++]() -> asio::awaitable<Answer> {
                co_return Answer{device.id, co_await identifySavedDevice(device)};
            });
        };
        // With 40 saved devices 16 start here and the other 24 follow one per answer; with 3, the
        // last 13 calls do nothing.
        for (std::size_t started = 0; started < concurrentProbes; ++started)
            startNext();
        while (auto answer = co_await group.next()) {
            // Called ahead of the check below, so that a dropped answer also frees its place for
            // the next device.
            startNext();
            auto& [id, identified] = *answer;
            // If the count was 4 at the start and a sign-in has recorded the device since, it is
            // now 5 and this answer is dropped. That newer record has already cleared the
            // in-flight mark.
            if (probeRecordsMade_[id] != recordsAtStart[id])
                continue;
            // No answer is recorded as well: it starts the cooldown and takes away the connection
            // host.
            if (identified)
                recordProbe(id, identified->host, identified->identity);
            else
                recordProbe(id, std::nullopt, std::nullopt);
        }
    });
}

void AppState::recordProbe(const std::string& deviceId, std::optional<std::string> host,
                           std::optional<Tovrind::DiscoveryInfo> identity)
{
    // Counted for every record, whoever makes it, so that a probe under way notices.
    ++probeRecordsMade_[deviceId];
    probesInFlight.mutate([&](auto& ids) { ids.erase(deviceId); });
    // A host without an identity, or the reverse, counts as no answer.
    const bool answered = host && identity;
    probes.mutate([&](auto& all) {
        all.insert_or_assign(deviceId, ProbeRecord{.host = host, .identity = identity, .checkedAt = Clock::current().now()});
    });
    if (answered) {
        connectionHosts.mutate([&](auto& hosts) { hosts.insert_or_assign(deviceId, *host); });
        appStateLogger().notice("Discovery identified device: id=%{private,mask.hash}s host=%{private,mask.hash}s",
                                identity->id, *host);
    } else {
        connectionHosts.mutate([&](auto& hosts) { hosts.erase(deviceId); });
    }
    refreshUpdateRequiredDevices();
    rebuildDevices();
}

}
