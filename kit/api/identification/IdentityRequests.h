#pragma once

#include "core/Asio.h"
#include "kit/api/records/LocalHTTPSIdentity.h"
#include "kit/devices/DiscoveryInfo.h"

#include <cstdint>
#include <string>
#include <vector>

// The three questions a host is asked about the device behind it, each within 3 s. A host
// that is not a name or a dotted quad throws Tovrind::Error "Invalid host: <host>" before
// sending; a reply outside 2xx, or without a record, throws the envelope's Tovrind::Error.
// Transport errors (LocalHTTPSTransportError, URLError, CancellationError) pass unchanged.
namespace tovrin::Tovrind {

// system.discoveryInfo over HTTPS, trusting only the authority pinned for `deviceId`.
asio::awaitable<DiscoveryInfo> fetchDiscoveryInfo(std::string host, std::string deviceId);

// system.discoveryInfo over HTTPS, trusting only `certificate` (DER), reading at most 64 KiB.
asio::awaitable<DiscoveryInfo> fetchDiscoveryInfoTrusting(std::string host, std::vector<std::uint8_t> certificate);

// system.localHttpsIdentity over plain HTTP, without redirects, reading at most 64 KiB.
asio::awaitable<LocalHTTPSIdentity> fetchLocalHTTPSIdentity(std::string host);

}
