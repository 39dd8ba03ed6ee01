/*
 * Takes a typed address to a device in stages: classify it, look it up if it is a name that needs
 * it, identify the candidate, and only then ask whether the device is too old. The lookup and
 * identification report cancellation as an ordinary empty answer or not at all, so
 * checkCancellation runs between stages before an empty result is read as a failure.
 */
#include "kit/api/discovery/ManualDiscovery.h"

#include "core/Cancellation.h"
#include "kit/api/discovery/ManualAddress.h"
#include "kit/api/discovery/ManualDiscoveryError.h"
#include "kit/api/discovery/UpdateRequiredProbe.h"
#include "kit/api/identification/DeviceIdentification.h"

namespace tovrin::Tovrind {

namespace {

using namespace std::chrono_literals;
using Kind = ManualDiscoveryError::Kind;

asio::awaitable<Candidate> lookedUpCandidate(const std::string& address, const std::string& host,
                                             IPv4HostLookup::Resolver resolver)
{
    auto lookup = IPv4HostLookup::make(host, 3s, std::move(resolver));
    auto addresses = co_await lookup->value();
    // Must come before the empty check, or a cancelled lookup could be reported as noDeviceFound.
    co_await checkCancellation();
    if (addresses.empty())
        throw ManualDiscoveryError(Kind::noDeviceFound);
    // Passes the text as typed, which manualCandidate classifies again to choose the address range
    // it filters by.
    auto candidate = manualCandidate(address, addresses);
    if (!candidate)
        throw ManualDiscoveryError(Kind::noDeviceFound);
    co_return std::move(*candidate);
}

}

asio::awaitable<ManualDiscoveryResult> discoverManually(std::string address, std::set<std::string> knownDeviceIds,
                                                        IPv4HostLookup::Resolver resolver)
{
    auto classified = classifyAddress(address);
    if (!classified)
        throw ManualDiscoveryError(Kind::invalidAddress);
    std::optional<Candidate> candidate;
    // A direct address needs no lookup, so the address list stays empty and the resolver is
    // unused.
    if (classified->kind == ManualAddressKind::direct)
        candidate = manualCandidate(address, {});
    else
        candidate = co_await lookedUpCandidate(address, classified->host, std::move(resolver));
    if (!candidate)
        throw ManualDiscoveryError(Kind::invalidAddress);

    // A typed Tailscale address or MagicDNS name is exactly what the user asked for.
    auto device = co_await identifyCandidate(*candidate, knownDeviceIds, std::nullopt, true);
    if (device)
        co_return std::move(*device);
    // identifyCandidate also answers nothing when cancelled; this keeps that from starting the
    // version probe.
    co_await checkCancellation();
    // Asks just the candidate's main host, not the further addresses that identification tried.
    const bool tooOld = co_await isUpdateRequired(candidate->host);
    co_await checkCancellation();
    if (!tooOld)
        throw ManualDiscoveryError(Kind::noDeviceFound);
    co_return UpdateRequiredDevice{candidate->host};
}

}
