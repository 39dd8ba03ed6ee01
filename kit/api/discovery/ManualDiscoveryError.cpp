/*
 * Maps each failure kind to the sentence shown to the user.
 */
#include "kit/api/discovery/ManualDiscoveryError.h"

#include <utility>

namespace tovrin::Tovrind {

const std::string& ManualDiscoveryError::errorDescription() const
{
    // Static storage keeps the text alive after the error object is gone, since what() hands out a
    // pointer into it.
    static const std::string invalidAddress =
        "Enter a local or Tailscale IP address, .local hostname, or Tailscale MagicDNS name.";
    static const std::string noDeviceFound = "Couldn’t find a Tovrin at this address. Make sure it’s online and reachable.";
    switch (kind_) {
    case Kind::invalidAddress: return invalidAddress;
    case Kind::noDeviceFound: return noDeviceFound;
    }
    std::unreachable();
}

}
