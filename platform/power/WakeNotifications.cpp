#include "platform/power/WakeNotifications.h"

#include "platform/dbus/BusConnection.h"
#include "platform/log/Logger.h"

#include <cstring>
#include <optional>
#include <utility>

namespace tovrin::platform::power {

namespace {

const log::Logger logger("com.tovrin.mac", "Power");

constexpr const char* logindName = "org.freedesktop.login1";
constexpr const char* logindOwnerRule = "type='signal',sender='org.freedesktop.DBus',path='/org/freedesktop/DBus',"
                                        "interface='org.freedesktop.DBus',member='NameOwnerChanged',"
                                        "arg0='org.freedesktop.login1'";

}

// Read on the bus's thread; the wake itself is posted to the observer's executor.
struct WakeNotifications::Observer : std::enable_shared_from_this<Observer> {
    Observer(asio::any_io_executor executor, std::function<void()> onWake)
        : executor(std::move(executor)), onWake(std::move(onWake))
    {
    }

    static int prepareForSleep(sd_bus_message* message, void* data, sd_bus_error*)
    {
        int goingToSleep = 0;
        if (sd_bus_message_read(message, "b", &goingToSleep) < 0 || goingToSleep)
            return 0;
        auto* observer = static_cast<Observer*>(data);
        asio::post(observer->executor, [weak = observer->weak_from_this()] {
            if (auto alive = weak.lock())
                alive->onWake();
        });
        return 0;
    }

    static int watching(sd_bus_message* reply, void* data, sd_bus_error*)
    {
        if (const sd_bus_error* error = sd_bus_message_get_error(reply)) {
            logger.error("Wakes from sleep go unnoticed: the system bus does not pass them on (%{public}s)",
                         error->message ? error->message : "");
            return 0;
        }
        // The signal is watched from now on; only whether anyone sends it is open, and logind may
        // come or go later. The bus takes the match before it answers the question, so no change
        // of owner falls between the two.
        sd_bus* bus = sd_bus_message_get_bus(reply);
        int result = sd_bus_add_match_async(bus, nullptr, logindOwnerRule, &Observer::logindOwnerChanged,
                                            &Observer::followingLogind, data);
        if (result < 0)
            logger.error("A logind that starts later goes unnoticed (%{public}s)", std::strerror(-result));
        sd_bus_call_method_async(bus, nullptr, "org.freedesktop.DBus", "/org/freedesktop/DBus", "org.freedesktop.DBus",
                                 "NameHasOwner", &Observer::logindPresence, data, "s", logindName);
        return 0;
    }

    static int followingLogind(sd_bus_message* reply, void*, sd_bus_error*)
    {
        if (const sd_bus_error* error = sd_bus_message_get_error(reply))
            logger.error("A logind that starts later goes unnoticed (%{public}s)",
                         error->message ? error->message : "");
        return 0;
    }

    static int logindPresence(sd_bus_message* reply, void* data, sd_bus_error*)
    {
        int running = 0;
        // The bus itself answers this; an answer without a value tells nothing either way.
        if (sd_bus_message_get_error(reply) || sd_bus_message_read(reply, "b", &running) < 0)
            return 0;
        static_cast<Observer*>(data)->logindRunning(running != 0);
        return 0;
    }

    static int logindOwnerChanged(sd_bus_message* message, void* data, sd_bus_error*)
    {
        const char* name = nullptr;
        const char* oldOwner = nullptr;
        const char* newOwner = nullptr;
        if (sd_bus_message_read(message, "sss", &name, &oldOwner, &newOwner) >= 0)
            static_cast<Observer*>(data)->logindRunning(newOwner && *newOwner);
        return 0;
    }

    // Says whether wakes are heard each time that changes, and only then.
    void logindRunning(bool running)
    {
        if (std::exchange(logindSeen, running) == running)
            return;
        if (running)
            logger.info("Wakes from sleep come from logind");
        else
            logger.error("Wakes from sleep go unnoticed: logind is not running");
    }

    asio::any_io_executor executor;
    std::function<void()> onWake;
    std::optional<bool> logindSeen;  // touched on the bus's thread only
};

WakeNotifications::WakeNotifications(asio::any_io_executor executor, std::function<void()> onWake)
    : observer_(std::make_shared<Observer>(std::move(executor), std::move(onWake)))
    , bus_(std::make_unique<dbus::BusConnection>(dbus::BusType::system, "wake"))
{
    // The observer outlives the bus, which holds it only as the signal's data.
    bus_->post([observer = observer_.get()](sd_bus* bus, std::string_view failure) {
        if (!bus) {
            logger.error("Wakes from sleep go unnoticed: %{public}s", std::string(failure));
            return;
        }
        int result = sd_bus_match_signal_async(bus, nullptr, logindName, "/org/freedesktop/login1",
                                               "org.freedesktop.login1.Manager", "PrepareForSleep",
                                               &Observer::prepareForSleep, &Observer::watching, observer);
        if (result < 0)
            logger.error("Wakes from sleep go unnoticed: the signal cannot be watched (%{public}s)", std::strerror(-result));
    });
}

WakeNotifications::~WakeNotifications() = default;

}
