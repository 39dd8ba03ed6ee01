/*
 * Plays a desktop notification service on a bus connection of its own and keeps what arrives for
 * the test to read. Starting posts the registration to the connection's thread and blocks until
 * that has reported; from then on sd-bus hands calls on the object to one static handler, which
 * counts each and then answers, parks or declines it. Recorded notifications and the call count
 * cross to the test's thread under one mutex. Teardown gives the state up on the bus's thread,
 * closes the connection and then waits for the name to go.
 */
#include "tests/support/FakeNotificationServer.h"

#include "platform/dbus/BusConnection.h"
#include "tests/support/PrivateSessionBus.h"

#include <cstring>
#include <future>

namespace tovrin::testing {

namespace {

constexpr const char* serverName = "org.freedesktop.Notifications";
constexpr const char* interfaceName = "org.freedesktop.Notifications";

// Appends the strings of an "as" argument. A read gives a positive result for an element, 0 at the
// end of the array and a negative errno on failure, so one variable both ends the loop and carries
// the error. The container is left only after a clean end, which puts the caller at the next
// argument.
int readStrings(sd_bus_message* message, std::vector<std::string>& strings)
{
    int result = sd_bus_message_enter_container(message, 'a', "s");
    const char* text = nullptr;
    while (result >= 0 && (result = sd_bus_message_read(message, "s", &text)) > 0)
        strings.emplace_back(text);
    return result < 0 ? result : sd_bus_message_exit_container(message);
}

// Counts the entries of an "a{sv}" dictionary without reading them: two hints give 2. Each entry
// is entered, skipped as a whole and left again, since the next one can be entered only from the
// array's own level.
int countHints(sd_bus_message* message, std::size_t& hints)
{
    int result = sd_bus_message_enter_container(message, 'a', "{sv}");
    while (result >= 0 && (result = sd_bus_message_enter_container(message, 'e', "sv")) > 0) {
        ++hints;
        sd_bus_message_skip(message, "sv");
        result = sd_bus_message_exit_container(message);
    }
    return result < 0 ? result : sd_bus_message_exit_container(message);
}

}

// Touched on the bus's thread, except for what the mutex guards.
struct FakeNotificationServer::Server {
    explicit Server(Options options) : options(options) {}

    ~Server()
    {
        for (auto* call : unanswered)
            sd_bus_message_unref(call);
        // Unregisters the object, so that sd-bus no longer calls the handler with a pointer to
        // this server. The slot is null when the registration failed, which the unref accepts.
        sd_bus_slot_unref(object);
    }

    // A positive result tells sd-bus that the call is dealt with; 0 lets it go on looking, which
    // ends in an error reply for a method nobody handles.
    static int handle(sd_bus_message* call, void* data, sd_bus_error*)
    {
        auto* server = static_cast<Server*>(data);
        {
            // The lock covers the count alone, so it is free again when notify() takes the same
            // non-recursive mutex.
            std::lock_guard lock(server->mutex);
            ++server->calls;
        }
        // Comes before the method checks, so that a hung server swallows the queries too.
        // Returning 1 without a reply keeps sd-bus from sending an error of its own, which leaves
        // the caller waiting.
        if (server->options.hung) {
            server->unanswered.push_back(sd_bus_message_ref(call));
            return 1;
        }
        if (sd_bus_message_is_method_call(call, interfaceName, "GetServerInformation"))
            return sd_bus_reply_method_return(call, "ssss", "fake", "tovrin-tests", "1.0", "1.2");
        if (sd_bus_message_is_method_call(call, interfaceName, "GetCapabilities")) {
            // The list has two entries either way, matching the count of 2 that sd-bus expects
            // ahead of the strings of an "as".
            const char* markup = server->options.bodyMarkup ? "body-markup" : "persistence";
            return sd_bus_reply_method_return(call, "as", 2, "body", markup);
        }
        if (sd_bus_message_is_method_call(call, interfaceName, "Notify"))
            return server->notify(call);
        return 0;
    }

    int notify(sd_bus_message* call)
    {
        Notification notification;
        const char *appName = nullptr, *appIcon = nullptr, *summary = nullptr, *body = nullptr;
        // The message is read like a stream, in the order "susss", "as", "a{sv}", "i", so each
        // step runs only if the ones before it succeeded. The strings point into the message and
        // are copied below while the call still exists.
        int result = sd_bus_message_read(call, "susss", &appName, &notification.replacesId, &appIcon, &summary, &body);
        if (result >= 0)
            result = readStrings(call, notification.actions);
        if (result >= 0)
            result = countHints(call, notification.hints);
        if (result >= 0)
            result = sd_bus_message_read(call, "i", &notification.expireTimeout);
        if (result < 0)
            return sd_bus_reply_method_errorf(call, "org.freedesktop.DBus.Error.InvalidArgs", "bad Notify: %s",
                                              std::strerror(-result));
        notification.appName = appName;
        notification.appIcon = appIcon;
        notification.summary = summary;
        notification.body = body;
        // A replacement does not use up a new id: calls with replacesId 0, 0, 1, 0 get 1, 2, 1, 3.
        std::uint32_t id = notification.replacesId ? notification.replacesId : ++lastId;
        {
            // Recorded before the reply goes out, so a client that has its id back can rely on
            // notifications() holding the entry.
            std::lock_guard lock(mutex);
            notifications.push_back(std::move(notification));
        }
        return sd_bus_reply_method_return(call, "u", id);
    }

    const Options options;
    sd_bus_slot* object = nullptr;
    // References taken in handle(), given back when the server is destroyed.
    std::vector<sd_bus_message*> unanswered;
    std::uint32_t lastId = 0;
    mutable std::mutex mutex;
    std::vector<Notification> notifications;
    std::size_t calls = 0;
};

std::unique_ptr<FakeNotificationServer> FakeNotificationServer::start(Options options, std::string& whyNot)
{
    auto& bus = PrivateSessionBus::shared();
    if (!bus.running()) {
        whyNot = bus.failure();
        return nullptr;
    }
    std::unique_ptr<FakeNotificationServer> fake(new FakeNotificationServer());
    fake->server_ = std::make_shared<Server>(options);
    fake->bus_ = std::make_unique<platform::dbus::BusConnection>(platform::dbus::BusType::session, "fake-notify");
    std::promise<std::string> started;
    fake->bus_->post([server = fake->server_, &started](sd_bus* connection, std::string_view failure) {
        if (!connection)
            return started.set_value(std::string(failure));
        // The object comes before the name, so that whoever sees the name on the bus finds the
        // handler behind it.
        int result = sd_bus_add_object(connection, &server->object, "/org/freedesktop/Notifications", &Server::handle,
                                       server.get());
        if (result >= 0)
            result = sd_bus_request_name(connection, serverName, 0);
        started.set_value(result < 0 ? std::string("cannot serve notifications: ") + std::strerror(-result) : "");
    });
    auto outcome = started.get_future();
    if (outcome.wait_for(hangGuard) != std::future_status::ready) {
        whyNot = "the fake notification server did not start " + within();
        return nullptr;
    }
    whyNot = outcome.get();
    if (!whyNot.empty())
        return nullptr;
    return fake;
}

FakeNotificationServer::~FakeNotificationServer()
{
    // The server's messages belong to the bus's thread, so they go with it.
    bus_->post([server = std::move(server_)](sd_bus*, std::string_view) mutable { server.reset(); });
    // Must come before the wait below, which would otherwise wait for a name that this connection
    // still owns.
    bus_.reset();
    PrivateSessionBus::shared().waitForName(serverName, false);
}

std::vector<FakeNotificationServer::Notification> FakeNotificationServer::notifications() const
{
    std::lock_guard lock(server_->mutex);
    return server_->notifications;
}

std::size_t FakeNotificationServer::calls() const
{
    std::lock_guard lock(server_->mutex);
    return server_->calls;
}

}
