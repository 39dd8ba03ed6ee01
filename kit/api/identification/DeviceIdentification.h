#pragma once

#include "core/Asio.h"
#include "kit/devices/Candidate.h"
#include "kit/devices/DiscoveryInfo.h"
#include "kit/devices/IdentifiedDevice.h"

#include <optional>
#include <set>
#include <string>
#include <vector>

// Which device answers at a host, believed only through a pinned authority or, for a device
// not known yet, when its plain-HTTP identity and its HTTPS answer name the same device. None
// of these throws: a failure is no answer, cancellation included.
namespace tovrin::Tovrind {

// The device at `host`, through its pinned authority when `expectedDeviceId` is given.
asio::awaitable<std::optional<DiscoveryInfo>> identify(std::string host, std::optional<std::string> expectedDeviceId);

// A discovered candidate, as a device not known yet.
asio::awaitable<std::optional<IdentifiedDevice>> identify(Candidate candidate);
// A candidate that must be `expectedDeviceId`, through its pinned authority; nothing, without
// a request, when none is pinned or it cannot be read.
asio::awaitable<std::optional<IdentifiedDevice>> identify(Candidate candidate, std::string expectedDeviceId);

// Every candidate at once; at most one device per id (the one whose host sorts first), sorted
// by host. A device in `knownDeviceIds` counts only through its pinned authority. Empty when
// the caller is cancelled.
asio::awaitable<std::vector<IdentifiedDevice>> identify(std::vector<Candidate> candidates,
                                                        std::set<std::string> knownDeviceIds);

// Nothing for a candidate announced under a Tailscale address; else the candidate without its
// Tailscale addresses.
std::optional<Candidate> dropTailscaleAddresses(Candidate candidate);

// Tries the candidate's host, then its addresses, one at a time, and answers the first that
// proves to be a device: `expectedDeviceId` when given, else the candidate's own id when it is
// known; a known device answering without an expected id is asked again through its pin.
asio::awaitable<std::optional<IdentifiedDevice>> identifyCandidate(Candidate candidate, std::set<std::string> knownDeviceIds,
                                                                   std::optional<std::string> expectedDeviceId,
                                                                   bool keepTailscaleAddresses);

}
