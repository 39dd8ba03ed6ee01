#pragma once

#include <cstdint>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

namespace tovrin::platform::dbus {
class BusConnection;
}

namespace tovrin::testing {

// A notification server that a test plays on the private session bus (PrivateSessionBus): it
// owns org.freedesktop.Notifications, answers GetServerInformation, GetCapabilities (listing
// "body-markup" or not) and Notify (new ids from 1 on, the given id for a replacement), and
// records every Notify. A hung server takes every call and answers none.
class FakeNotificationServer {
public:
    struct Options {
        bool bodyMarkup = false;
        bool hung = false;
    };

    struct Notification {
        std::string appName;
        std::uint32_t replacesId = 0;
        std::string appIcon;
        std::string summary;
        std::string body;
        std::vector<std::string> actions;
        std::size_t hints = 0;
        std::int32_t expireTimeout = 0;
    };

    // Nothing when the server cannot be started; `whyNot` then says why.
    static std::unique_ptr<FakeNotificationServer> start(Options options, std::string& whyNot);
    // Returns once the name has left the bus.
    ~FakeNotificationServer();
    FakeNotificationServer(const FakeNotificationServer&) = delete;
    FakeNotificationServer& operator=(const FakeNotificationServer&) = delete;

    std::vector<Notification> notifications() const;
    // How many calls of any kind reached the server.
    std::size_t calls() const;

    struct Server;

private:
    FakeNotificationServer() = default;

    std::shared_ptr<Server> server_;
    std::unique_ptr<platform::dbus::BusConnection> bus_;
};

}
