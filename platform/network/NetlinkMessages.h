#pragma once

// Internal to platform/network: the netlink route messages, as far as a path needs them.
#include "platform/network/PathMonitor.h"

#include <cstdint>
#include <optional>
#include <span>
#include <vector>

namespace tovrin::platform::network::detail {

// What one datagram held. Only new links (that are up), addresses and default routes are kept;
// every well-formed message counts.
struct Datagram {
    std::vector<Path::Link> upLinks;
    std::vector<Path::Address> addresses;
    std::vector<Path::Route> defaultRoutes;
    std::size_t messages = 0;
    bool done = false;  // a dump's last message
    bool interrupted = false;  // the network changed during the dump: it must be taken again
    std::optional<int> error;  // an error answer, as a negative errno
    bool malformed = false;
};

// Reads datagrams, skipping the messages that are malformed. The first datagram that holds one
// is logged, later ones are not: the kernel does not send them, so one line says enough.
class NetlinkDecoder {
public:
    Datagram decode(std::span<const std::uint8_t> bytes);

private:
    bool malformedLogged_ = false;
};

// A request to dump every link (RTM_GETLINK), address (RTM_GETADDR) or route (RTM_GETROUTE) of
// every family.
std::vector<std::uint8_t> dumpRequest(std::uint16_t type, std::uint32_t sequence);

}
