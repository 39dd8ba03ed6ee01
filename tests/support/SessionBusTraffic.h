#pragma once

#include <atomic>
#include <memory>

namespace tovrin::testing {

// Counts the messages that this process sends on its session bus connection (GLib's shared
// one, which GIO's gvfs client uses too) while it lives.
class SessionBusTraffic {
public:
    SessionBusTraffic();
    ~SessionBusTraffic();
    SessionBusTraffic(const SessionBusTraffic&) = delete;
    SessionBusTraffic& operator=(const SessionBusTraffic&) = delete;

    int sentMessages() const { return sent_->load(); }

private:
    struct Connection;
    std::unique_ptr<Connection> connection_;
    // Shared with the filter, which GLib may still be running on its own thread as it goes.
    std::shared_ptr<std::atomic<int>> sent_ = std::make_shared<std::atomic<int>>(0);
};

}
