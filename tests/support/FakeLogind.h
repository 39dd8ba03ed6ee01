#pragma once

#include "tests/support/BusDaemon.h"
#include "tests/support/HangGuard.h"
#include "tests/support/ScopedEnvironment.h"

#include <systemd/sd-bus.h>

#include <chrono>
#include <memory>
#include <string>

namespace tovrin::testing {

// logind as a test plays it: a private bus that this process takes for its system bus
// (DBUS_SYSTEM_BUS_ADDRESS) for the fake's lifetime, on which the fake may own
// org.freedesktop.login1 and announce sleep and wake. Every call returns once the bus has taken
// what it sent.
class FakeLogind {
public:
    enum class Name { owned, unowned };

    // Nothing when no bus can be started; `whyNot` then says why.
    static std::unique_ptr<FakeLogind> start(Name name, std::string& whyNot);
    FakeLogind(const FakeLogind&) = delete;
    FakeLogind& operator=(const FakeLogind&) = delete;

    // Waits, at most `limit`, until a connection watches PrepareForSleep from logind.
    bool waitForSleepWatcher(std::chrono::seconds limit = hangGuard);
    // Returns once the watcher has read everything sent to it before.
    void syncWithWatcher();

    // Takes or gives up org.freedesktop.login1, as logind does when it starts or stops.
    void ownName();
    void releaseName();

    // PrepareForSleep(goingToSleep), from logind or from another connection.
    void prepareForSleep(bool goingToSleep);
    void impostorPrepareForSleep(bool goingToSleep);

private:
    FakeLogind() = default;

    struct Close {
        void operator()(sd_bus* bus) const { sd_bus_flush_close_unref(bus); }
    };
    using Connection = std::unique_ptr<sd_bus, Close>;

    std::unique_ptr<BusDaemon> daemon_;
    std::unique_ptr<ScopedEnvironment> address_;
    Connection logind_;
    Connection impostor_;
    std::string watcher_;
};

}
