#pragma once

#include "core/Asio.h"

#include <compare>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace tovrin {
template <typename T>
class Task;
}

namespace tovrin::platform::network {

// The network as the monitor saw it at one moment: the links that are up, their addresses and
// the default routes, each list sorted. Any difference between two paths is a change.
struct Path {
    enum class Family { ipv4, ipv6 };

    struct Link {
        int index = 0;
        std::string name;
        auto operator<=>(const Link&) const = default;
    };
    struct Address {
        int interfaceIndex = 0;
        Family family = Family::ipv4;
        std::string address;
        int prefixLength = 0;
        auto operator<=>(const Address&) const = default;
    };
    struct Route {
        Family family = Family::ipv4;
        int interfaceIndex = 0;  // 0 when the route names none
        std::optional<std::string> gateway;
        auto operator<=>(const Route&) const = default;
    };

    std::vector<Link> upLinks;
    std::vector<Address> addresses;
    std::vector<Route> defaultRoutes;

    friend bool operator==(const Path&, const Path&) = default;
};

// The network's paths as an asynchronous sequence, watched through netlink (links, IPv4 and IPv6
// addresses and routes). The first path is the network as watching began; after that, a change
// (one burst of kernel messages, taken as ended once the network has been quiet for a moment)
// gives a new path when it differs from the last one. Only the newest path that the consumer
// has not read yet is kept.
class PathMonitor {
public:
    // Starts watching at once, on `executor` (single-threaded, the main loop).
    explicit PathMonitor(asio::any_io_executor executor);
    ~PathMonitor();
    PathMonitor(const PathMonitor&) = delete;
    PathMonitor& operator=(const PathMonitor&) = delete;

    // The next path; nothing once the sequence has ended (netlink cannot be read, or the monitor
    // is gone). One consumer at a time, on the monitor's executor; its cancellation throws
    // CancellationError.
    asio::awaitable<std::optional<Path>> next();

    struct State;

private:
    std::shared_ptr<State> state_;
    std::unique_ptr<Task<void>> watching_;
};

}
