/*
 * Establishes which device answers at a host, along one of two trust paths. Without a device id,
 * the host first hands out an authority and must then prove it over HTTPS; that authority goes
 * back to the caller, and nothing is stored here. With an id, the pinned authority decides and no
 * candidate is returned.
 */
#include "kit/api/identification/IdentityProbe.h"

#include "kit/api/identification/IdentityRequests.h"
#include "kit/api/sessions/PinnedAuthority.h"
#include "kit/api/transport/CertificateDER.h"
#include "kit/api/transport/LocalHTTPSTransportError.h"

namespace tovrin::Tovrind {

namespace {

[[noreturn]] void identityChanged()
{
    throw LocalHTTPSTransportError(LocalHTTPSTransportError::Case::identityChanged);
}

}

asio::awaitable<VerifiedLocalHTTPSCandidate> verifyLocalHTTPSCandidate(std::string host,
                                                                       std::optional<std::string> expectedDeviceId)
{
    LocalHTTPSIdentity identity = co_await fetchLocalHTTPSIdentity(host);
    // Without an expected id any device passes here. A mismatch stops the check before the HTTPS
    // request is made.
    if (expectedDeviceId && *expectedDeviceId != identity.id)
        identityChanged();
    auto certificate = certificateDER(identity.caCertificate);
    DiscoveryInfo info = co_await fetchDiscoveryInfoTrusting(std::move(host), certificate);
    // The plain HTTP reply proves nothing by itself; its id counts only once the HTTPS answer
    // repeats it.
    if (info.id != identity.id)
        identityChanged();
    co_return VerifiedLocalHTTPSCandidate{std::move(info), std::move(certificate)};
}

asio::awaitable<IdentityProbeResult> probeIdentityAndCertificate(std::string host, std::optional<std::string> deviceId)
{
    if (!deviceId) {
        auto verified = co_await verifyLocalHTTPSCandidate(std::move(host), std::nullopt);
        co_return IdentityProbeResult{std::move(verified.discoveryInfo), std::move(verified.certificate)};
    }
    // Fails early without a usable pin; the pool reads the authority itself.
    co_await pinnedAuthority(*deviceId);
    DiscoveryInfo info = co_await fetchDiscoveryInfo(std::move(host), *deviceId);
    if (info.id != *deviceId)
        identityChanged();
    // The empty certificate tells the caller that there is no new authority to pin.
    co_return IdentityProbeResult{std::move(info), std::nullopt};
}

}
