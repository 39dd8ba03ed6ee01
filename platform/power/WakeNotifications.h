#pragma once

#include "core/Asio.h"

#include <functional>
#include <memory>

namespace tovrin::platform::dbus {
class BusConnection;
}

namespace tovrin::platform::power {

// Tells when the machine has woken from sleep, as logind announces it on the system bus
// (PrepareForSleep with false). Without a system bus it logs that once and stays silent. The log
// says whether logind is there to announce wakes: at start, then each time logind appears or goes.
class WakeNotifications {
public:
    // Calls `onWake` on `executor` after every wake until this object is destroyed, which must
    // happen on that executor.
    WakeNotifications(asio::any_io_executor executor, std::function<void()> onWake);
    ~WakeNotifications();
    WakeNotifications(const WakeNotifications&) = delete;
    WakeNotifications& operator=(const WakeNotifications&) = delete;

    struct Observer;

private:
    std::shared_ptr<Observer> observer_;
    // Declared last: it goes first, so no signal is read once the observer is gone.
    std::unique_ptr<dbus::BusConnection> bus_;
};

}
