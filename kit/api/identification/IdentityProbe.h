#pragma once

#include "core/Asio.h"
#include "kit/devices/DiscoveryInfo.h"

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace tovrin::Tovrind {

// Which device answered at a host, with the candidate authority its answer was verified with
// (DER); no authority when the device's pinned one was used.
struct IdentityProbeResult {
    DiscoveryInfo discoveryInfo;
    std::optional<std::vector<std::uint8_t>> candidateCertificate;
};

// A device's answer over HTTPS through the authority it handed out over plain HTTP.
struct VerifiedLocalHTTPSCandidate {
    DiscoveryInfo discoveryInfo;
    std::vector<std::uint8_t> certificate;
};

// The plain-HTTP identity of the host, then its HTTPS answer trusting only the authority that
// identity names; both must name the same device, and `expectedDeviceId` when given. Throws
// LocalHTTPSTransportError identityChanged or invalidCertificate, or the requests' errors.
asio::awaitable<VerifiedLocalHTTPSCandidate> verifyLocalHTTPSCandidate(std::string host,
                                                                       std::optional<std::string> expectedDeviceId);

// With a device id, the host's answer through the authority pinned for it (which must name
// that device: identityChanged otherwise, storageUnavailable or notEnrolled when the pin
// cannot be read); without one, verifyLocalHTTPSCandidate().
asio::awaitable<IdentityProbeResult> probeIdentityAndCertificate(std::string host, std::optional<std::string> deviceId);

}
