#pragma once

#include "core/Asio.h"
#include "kit/devices/Candidate.h"

#include <functional>
#include <memory>
#include <vector>

namespace tovrin {

namespace platform::dnssd {
class DNSService;
}

// Finds the devices that announce "_tovrin._tcp" on the local network and publishes the
// complete, host-sorted list of candidates on the main loop when it changes: once for the replies
// that came together, and only the newest when the main loop is behind. All DNS-SD
// work runs on the service's serial queue; start() and stop() only queue it, in call order.
// Once the Discovery is destroyed nothing more is delivered, not even a list already queued.
class Discovery {
public:
    using UpdateCallback = std::function<void(const std::vector<Candidate>&)>;
    using PermissionDeniedCallback = std::function<void()>;

    // Discovers through the system's DNS-SD service.
    explicit Discovery(asio::any_io_executor mainLoop);
    Discovery(asio::any_io_executor mainLoop, std::unique_ptr<platform::dnssd::DNSService> service);
    // Stops everything, waiting for the queue; must not run on the queue.
    ~Discovery();
    Discovery(const Discovery&) = delete;
    Discovery& operator=(const Discovery&) = delete;

    void start();
    // Ends the browse and every lookup, and publishes an empty list.
    void stop();

    // Both are read and called on the main loop only.
    const UpdateCallback& onUpdate() const;
    void setOnUpdate(UpdateCallback callback);
    // Told when the system refuses browsing.
    const PermissionDeniedCallback& onPermissionDenied() const;
    void setOnPermissionDenied(PermissionDeniedCallback callback);

    struct Core;

private:
    std::shared_ptr<Core> core_;
    std::unique_ptr<platform::dnssd::DNSService> service_;
};

}
