/*
 * Proves which device answers at a host and turns discovered candidates into identified devices.
 * The public overloads differ in the ids they pass on; those that take a candidate end in
 * identifyCandidate, which walks its hosts in order through probeOrNothing. That helper turns
 * every exception into an empty answer, so code above it must ask isCancelled to tell a cancelled
 * run from a silent host. The list overload runs candidates concurrently, then sorts and removes
 * duplicates once all have finished.
 */
#include "kit/api/identification/DeviceIdentification.h"

#include "core/Cancellation.h"
#include "core/CancellationError.h"
#include "core/TaskGroup.h"
#include "kit/api/identification/IdentityProbe.h"
#include "kit/api/sessions/PinnedAuthority.h"
#include "kit/devices/AddressRules.h"
#include "platform/bundle/Bundle.h"
#include "platform/log/Logger.h"

#include <algorithm>

namespace tovrin::Tovrind {

namespace {

// Built once on first use; the fixed name stands in when the bundle has no identifier.
const platform::log::Logger& identificationLogger()
{
    static const platform::log::Logger logger = [] {
        const auto& identifier = platform::bundle::Bundle::main().identifier;
        return platform::log::Logger(identifier.empty() ? "com.tovrin.app" : identifier, "Identification");
    }();
    return logger;
}

// Any failure of the probe is no answer from the host, cancellation included; what it threw goes
// to `failure` when one is given.
asio::awaitable<std::optional<IdentityProbeResult>> probeOrNothing(std::string host, std::optional<std::string> deviceId,
                                                                   std::exception_ptr* failure = nullptr)
{
    try {
        co_return co_await probeIdentityAndCertificate(std::move(host), std::move(deviceId));
    } catch (...) {
        if (failure)
            *failure = std::current_exception();
        co_return std::nullopt;
    }
}

// One line for a candidate that no host of proved to be a device, with the last host's reason;
// none for an identification that was cancelled.
void logFailedIdentification(const Candidate& candidate, std::size_t hosts, const std::exception_ptr& failure)
{
    std::string reason = "no host to try";
    try {
        if (failure)
            std::rethrow_exception(failure);
    } catch (const CancellationError&) {
        // Leaves without logging when the last recorded failure was a cancellation.
        return;
    } catch (const std::exception& error) {
        reason = error.what();
    } catch (...) {
        reason = "unknown error";
    }
    identificationLogger().notice("Identification failed: host=%{private,mask.hash}s hosts=%{public}d "
                                  "reason=%{public}s",
                                  candidate.host, hosts, reason);
}

// Missing and unreadable pins both count as not pinned.
asio::awaitable<bool> isPinned(std::string deviceId)
{
    auto pinned = co_await readPinnedAuthority(std::move(deviceId));
    co_return std::holds_alternative<Keychain::Found<std::vector<std::uint8_t>>>(pinned);
}

}

asio::awaitable<std::optional<DiscoveryInfo>> identify(std::string host, std::optional<std::string> expectedDeviceId)
{
    auto probe = co_await probeOrNothing(std::move(host), std::move(expectedDeviceId));
    if (!probe)
        co_return std::nullopt;
    co_return std::move(probe->discoveryInfo);
}

asio::awaitable<std::optional<IdentifiedDevice>> identify(Candidate candidate)
{
    // Passes no known ids, so a device that is already known gets no second, pinned probe on this
    // path.
    return identifyCandidate(std::move(candidate), {}, std::nullopt, false);
}

asio::awaitable<std::optional<IdentifiedDevice>> identify(Candidate candidate, std::string expectedDeviceId)
{
    // Checked before any probe, so an unpinned device causes no network traffic.
    if (!co_await isPinned(expectedDeviceId))
        co_return std::nullopt;
    co_return co_await identifyCandidate(std::move(candidate), {expectedDeviceId}, expectedDeviceId, false);
}

asio::awaitable<std::vector<IdentifiedDevice>> identify(std::vector<Candidate> candidates,
                                                        std::set<std::string> knownDeviceIds)
{
    std::vector<IdentifiedDevice> found;
    co_await withTaskGroup<std::optional<IdentifiedDevice>>(
        [&](TaskGroup<std::optional<IdentifiedDevice>>& group) -> asio::awaitable<void> {
            // Each task gets its own copy of the known ids and takes its candidate over, leaving
            // the list moved from.
            for (auto& candidate : candidates)
                group.addTask(identifyCandidate(std::move(candidate), knownDeviceIds, std::nullopt, false));
            // The outer optional ends the loop when the group has no more results; the inner one
            // is empty for a candidate that was not identified.
            while (auto identified = co_await group.next())
                if (*identified)
                    found.push_back(std::move(**identified));
        });
    // Cancelled probes look like silent hosts, so what was found so far may be partial and is
    // discarded.
    if (co_await isCancelled())
        co_return std::vector<IdentifiedDevice>{};

    std::ranges::sort(found, {}, &IdentifiedDevice::host);
    std::set<std::string> ids;
    std::vector<IdentifiedDevice> unique;
    for (auto& device : found)
        if (ids.insert(device.id()).second)
            unique.push_back(std::move(device));
    co_return unique;
}

std::optional<Candidate> dropTailscaleAddresses(Candidate candidate)
{
    // The host decides for the whole candidate: even one with usable local addresses is dropped
    // when its host is a Tailscale address.
    if (isTailscaleAddress(candidate.host))
        return std::nullopt;
    std::erase_if(candidate.addresses, [](const std::string& address) { return isTailscaleAddress(address); });
    return candidate;
}

asio::awaitable<std::optional<IdentifiedDevice>> identifyCandidate(Candidate candidate, std::set<std::string> knownDeviceIds,
                                                                   std::optional<std::string> expectedDeviceId,
                                                                   bool keepTailscaleAddresses)
{
    // Has to run before the host list is built, or Tailscale addresses would still be probed.
    if (!keepTailscaleAddresses) {
        auto filtered = dropTailscaleAddresses(std::move(candidate));
        if (!filtered)
            co_return std::nullopt;
        candidate = std::move(*filtered);
    }
    // An announced id is used only when it is already known; otherwise it is ignored and the probe
    // decides.
    if (!expectedDeviceId && candidate.id && knownDeviceIds.contains(*candidate.id))
        expectedDeviceId = candidate.id;

    std::set<std::string> tried;
    std::vector<std::string> hosts{candidate.host};
    hosts.insert(hosts.end(), candidate.addresses.begin(), candidate.addresses.end());
    std::exception_ptr failure;
    for (const auto& host : hosts) {
        if (!tried.insert(host).second)
            continue;
        // A cancelled probe looks like a failed one, so without this check the loop would go on to
        // the next host.
        if (co_await isCancelled())
            co_return std::nullopt;
        // With an expected id the probe goes through that device's pin and refuses another id.
        auto probe = co_await probeOrNothing(host, expectedDeviceId, &failure);
        if (!probe)
            continue;
        // A device this system knows counts only through its pinned authority.
        if (!expectedDeviceId && knownDeviceIds.contains(probe->discoveryInfo.id)) {
            // Replaces the first answer entirely, so the returned data comes from the pinned
            // probe. If that fails, the unpinned answer is not used and the next host is tried.
            probe = co_await probeOrNothing(host, probe->discoveryInfo.id, &failure);
            if (!probe)
                continue;
        }
        auto& info = probe->discoveryInfo;
        // Records the host that answered beside the one the candidate was announced under; they
        // differ when a later address succeeded.
        co_return IdentifiedDevice(host, candidate.host, candidate.addresses, candidate.name, std::move(info.id),
                                   std::move(info.device), info.onboarded, std::move(probe->candidateCertificate));
    }
    // Reached when no host was accepted; a cancellation during the last probe is kept out of the
    // log.
    if (!co_await isCancelled())
        logFailedIdentification(candidate, tried.size(), failure);
    co_return std::nullopt;
}

}
