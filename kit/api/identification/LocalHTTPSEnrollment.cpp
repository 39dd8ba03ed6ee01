#include "kit/api/identification/LocalHTTPSEnrollment.h"

#include "kit/api/identification/EnrollmentHost.h"
#include "kit/api/identification/IdentityProbe.h"
#include "kit/api/identification/IdentityRequests.h"
#include "kit/api/sessions/Keychain.h"
#include "kit/api/sessions/PinnedAuthority.h"
#include "kit/api/transport/LocalHTTPSSessionPool.h"
#include "kit/api/transport/LocalHTTPSTransportError.h"

namespace tovrin::Tovrind {

namespace {

using Case = LocalHTTPSTransportError::Case;

// The next step of a saved device's enrolment, from the two Keychain items as they are now.
// Each lock is held for its own read alone, so neither is ever held with the other or while a
// request runs.
asio::awaitable<std::optional<std::string>> enrollmentHostNow(Target target)
{
    auto caRead = co_await readPinnedAuthority(target.deviceId);
    auto sessionRead = co_await Keychain::readSession(target.deviceId);
    co_return enrollmentHost(target.hosts, caRead, sessionRead);
}

}

asio::awaitable<DiscoveryInfo> claimLocalHTTPSIdentity(IdentifiedDevice device)
{
    const auto& certificate = device.candidateCACertificate();
    if (!certificate)
        throw LocalHTTPSTransportError(Case::identityChanged);
    auto info = co_await fetchDiscoveryInfoTrusting(device.host(), *certificate);
    if (info.id != device.id())
        throw LocalHTTPSTransportError(Case::identityChanged);
    auto replaced = co_await Keychain::replaceLocalHTTPSCA(*certificate, device.id());
    if (std::holds_alternative<Keychain::Failure>(replaced))
        throw LocalHTTPSTransportError(Case::storageUnavailable);
    // A pooled connection made before would go on trusting the previous authority.
    if (std::holds_alternative<Keychain::Stored>(replaced))
        LocalHTTPSSessionPool::shared().removeSessions(device.id());
    co_return info;
}

asio::awaitable<bool> prepareSavedDeviceForSignIn(Target target)
{
    auto host = co_await enrollmentHostNow(target);
    if (!host)
        co_return false;
    auto verified = co_await verifyLocalHTTPSCandidate(*host, target.deviceId);

    // Another enrolment of the same device may have pinned an authority while this one asked.
    if (!co_await enrollmentHostNow(target)) {
        auto info = co_await fetchDiscoveryInfo(*host, target.deviceId);
        if (info.id != target.deviceId)
            throw LocalHTTPSTransportError(Case::identityChanged);
        co_return true;
    }
    auto added = co_await Keychain::addLocalHTTPSCAIfAbsent(verified.certificate, target.deviceId);
    if (std::holds_alternative<Keychain::Different>(added))
        throw LocalHTTPSTransportError(Case::identityChanged);
    if (std::holds_alternative<Keychain::Failure>(added))
        throw LocalHTTPSTransportError(Case::storageUnavailable);
    co_return true;
}

asio::awaitable<void> forgetLocalHTTPSIdentity(std::string deviceId)
{
    co_await Keychain::deleteLocalHTTPSCA(deviceId);
    LocalHTTPSSessionPool::shared().removeSessions(deviceId);
}

}
