#pragma once

#include "core/Asio.h"
#include "kit/api/records/UpdateRequiredDevice.h"
#include "kit/devices/IPv4HostLookup.h"
#include "kit/devices/IdentifiedDevice.h"

#include <set>
#include <string>
#include <variant>

namespace tovrin::Tovrind {

// What a typed address led to: a device identified, or one whose software is too old for it.
using ManualDiscoveryResult = std::variant<IdentifiedDevice, UpdateRequiredDevice>;

// Finds the device at an address the user typed. Names are looked up over IPv4 within 3 s
// (through `resolver`); a device that cannot be identified is reported as needing an update
// only when it answers system.version as ours and does not offer the identity procedure at all.
// Throws ManualDiscoveryError (invalidAddress, noDeviceFound) or CancellationError.
asio::awaitable<ManualDiscoveryResult>
discoverManually(std::string address, std::set<std::string> knownDeviceIds,
                 IPv4HostLookup::Resolver resolver = IPv4HostLookup::systemIPv4Addresses);

}
