#pragma once

#include "core/Asio.h"

#include <cstdint>
#include <map>
#include <memory>
#include <mutex>
#include <stdexcept>
#include <string>

namespace tovrin::platform::dbus {
class BusConnection;
}

namespace tovrin::platform::notifications {

// What a notification may do; the desktop shows alerts only.
enum class AuthorizationOptions { alert };

// No notification server answered, or not in time.
class NotificationError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

// Desktop notifications through the notification server of the session bus. Each call waits at
// most 5 s (on the current clock) for the server.
class UserNotificationCenter {
public:
    UserNotificationCenter();
    ~UserNotificationCenter();
    UserNotificationCenter(const UserNotificationCenter&) = delete;
    UserNotificationCenter& operator=(const UserNotificationCenter&) = delete;

    // The application's one center.
    static UserNotificationCenter& current();

    // True when a notification server answers, false when the bus says there is none; throws
    // NotificationError when the bus or the server does not answer.
    asio::awaitable<bool> requestAuthorization(AuthorizationOptions options);
    // Shows a notification at once, in place of the one last shown under the same identifier.
    // The body is shown as written, escaped for a server that reads markup; a NUL, which the bus
    // cannot carry, is left out. Throws NotificationError.
    asio::awaitable<void> add(std::string identifier, std::string title, std::string body);

private:
    std::unique_ptr<dbus::BusConnection> bus_;
    std::mutex mutex_;
    std::map<std::string, std::uint32_t> shown_;  // identifier -> the server's id for it
};

}
