#pragma once

#include "tests/support/BusDaemon.h"
#include "tests/support/HangGuard.h"

#include <chrono>
#include <memory>
#include <string>

namespace tovrin::testing {

// A D-Bus session bus of this test process, started on first use and stopped by its pid when
// the process ends. Its address is this process's DBUS_SESSION_BUS_ADDRESS (GLib connects to
// the session bus once per process, so there is one bus for all tests of a process). It
// activates no services: only what a test starts runs on it.
class PrivateSessionBus {
public:
    static PrivateSessionBus& shared();

    // Whether the bus runs; failure() tells why not.
    bool running() const { return connection_ != nullptr; }
    const std::string& failure() const { return failure_; }

    // Waits, at most `limit`, until `name` has an owner (or, with owned false, has none).
    bool waitForName(const std::string& name, bool owned, std::chrono::seconds limit = hangGuard);

    PrivateSessionBus();
    ~PrivateSessionBus();
    PrivateSessionBus(const PrivateSessionBus&) = delete;
    PrivateSessionBus& operator=(const PrivateSessionBus&) = delete;

private:
    std::string start();

    std::unique_ptr<BusDaemon> daemon_;
    std::string failure_;
    struct Connection;
    std::unique_ptr<Connection> connection_;
};

}
