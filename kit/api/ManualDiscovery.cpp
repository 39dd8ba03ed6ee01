#include "kit/api/ManualDiscovery.h"

#include "kit/api/DeviceIdentification.h"
#include "kit/api/Error.h"
#include "kit/api/IdentityRequests.h"
#include "kit/api/ManualAddress.h"
#include "kit/api/ManualDiscoveryError.h"
#include "kit/api/SystemVersionProbe.h"
#include "kit/core/Cancellation.h"

namespace tovrin::Tovrind {

namespace {

using namespace std::chrono_literals;
using Kind = ManualDiscoveryError::Kind;

asio::awaitable<Candidate> lookedUpCandidate(const std::string& address, const std::string& host,
                                             IPv4HostLookup::Resolver resolver)
{
    auto lookup = IPv4HostLookup::make(host, 3s, std::move(resolver));
    auto addresses = co_await lookup->value();
    co_await checkCancellation();
    if (addresses.empty())
        throw ManualDiscoveryError(Kind::noDeviceFound);
    auto candidate = manualCandidate(address, addresses);
    if (!candidate)
        throw ManualDiscoveryError(Kind::noDeviceFound);
    co_return std::move(*candidate);
}

// Software too old for identification has no identity procedure: the device answers it with
// an HTTP error, or with something that is not an identity. A device that does answer it
// failed identification for another reason (an authority that no longer matches, a refused
// or timed-out HTTPS connection) and is not one that an update would fix.
asio::awaitable<bool> lacksIdentityProcedure(const std::string& host)
{
    try {
        co_await fetchLocalHTTPSIdentity(host);
        co_return false;
    } catch (const Error& error) {
        co_return error.kind() == Error::Kind::server && error.status() != 0;
    } catch (const CancellationError&) {
        throw;
    } catch (...) {
        co_return false;
    }
}

asio::awaitable<bool> answersAsTooOld(const std::string& host)
{
    try {
        co_await fetchSystemVersion(host);
    } catch (const CancellationError&) {
        throw;
    } catch (...) {
        co_return false;
    }
    co_await checkCancellation();
    co_return co_await lacksIdentityProcedure(host);
}

}

asio::awaitable<ManualDiscoveryResult> discoverManually(std::string address, std::set<std::string> knownDeviceIds,
                                                        IPv4HostLookup::Resolver resolver)
{
    auto classified = classifyAddress(address);
    if (!classified)
        throw ManualDiscoveryError(Kind::invalidAddress);
    std::optional<Candidate> candidate;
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
    co_await checkCancellation();
    const bool tooOld = co_await answersAsTooOld(candidate->host);
    co_await checkCancellation();
    if (!tooOld)
        throw ManualDiscoveryError(Kind::noDeviceFound);
    co_return UpdateRequiredDevice{candidate->host};
}

}
