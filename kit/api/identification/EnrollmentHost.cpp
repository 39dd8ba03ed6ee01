#include "kit/api/identification/EnrollmentHost.h"

#include "kit/api/transport/LocalHTTPSTransportError.h"
#include "kit/devices/AddressRules.h"

namespace tovrin::Tovrind {

namespace {

using Case = LocalHTTPSTransportError::Case;

// Only a host that the local network alone can answer for: a name that DNS or Tailscale hands
// out could lead an enrolment to someone else's authority.
bool mayEnrollAt(const std::string& host)
{
    return (parseIPv4(host) && !isTailscaleAddress(host)) || isLocalHostname(host);
}

}

std::optional<std::string> enrollmentHost(const std::vector<std::string>& hosts, const Keychain::LocalHTTPSCAReadResult& caRead,
                                          const Keychain::SessionReadResult& sessionRead)
{
    if (std::holds_alternative<Keychain::Found<std::vector<std::uint8_t>>>(caRead))
        return std::nullopt;
    if (std::holds_alternative<Keychain::Unavailable>(caRead))
        throw LocalHTTPSTransportError(Case::storageUnavailable);
    if (std::holds_alternative<Keychain::SessionUnavailable>(sessionRead))
        throw LocalHTTPSTransportError(Case::storageUnavailable);
    // A device signed in before must already have been enrolled: pinning now would trust
    // whatever answers at its address today.
    if (!std::holds_alternative<Keychain::Missing>(sessionRead))
        throw LocalHTTPSTransportError(Case::notEnrolled);
    if (hosts.empty() || !mayEnrollAt(hosts.front()))
        throw LocalHTTPSTransportError(Case::trustFailed);
    return hosts.front();
}

}
