/*
 * Gives the test process a session bus of its own and lets tests wait for names to come and go on
 * it. Construction points DBUS_SESSION_BUS_ADDRESS at the bus before GLib makes its shared
 * connection, since GLib reads the address as it connects. waitForName() borrows that connection,
 * so it needs running() to hold, but it dispatches on a main context of its own: waiting runs no
 * handlers of the default context.
 */
#include "tests/support/PrivateSessionBus.h"

#include <gio/gio.h>

#include <cstdlib>

namespace tovrin::testing {

struct PrivateSessionBus::Connection {
    GDBusConnection* bus = nullptr;
    ~Connection()
    {
        if (bus)
            g_object_unref(bus);
    }
};

PrivateSessionBus::PrivateSessionBus()
{
    // start() can leave a Connection that has no bus, and running() looks only at connection_, so
    // a failure has to clear it.
    failure_ = start();
    if (!failure_.empty())
        connection_.reset();
}

// Answers why the bus cannot run, or nothing.
std::string PrivateSessionBus::start()
{
    if (!daemon_.running())
        return daemon_.failure();
    ::setenv("DBUS_SESSION_BUS_ADDRESS", daemon_.address().c_str(), 1);

    GError* error = nullptr;
    connection_ = std::make_unique<Connection>();
    connection_->bus = g_bus_get_sync(G_BUS_TYPE_SESSION, nullptr, &error);
    if (!connection_->bus) {
        std::string failure = std::string("cannot connect to the private session bus: ") + (error ? error->message : "");
        if (error)
            g_error_free(error);
        return failure;
    }
    // GLib ends a process whose session bus goes away; this bus goes away only as the process ends.
    g_dbus_connection_set_exit_on_close(connection_->bus, FALSE);
    return {};
}

PrivateSessionBus::~PrivateSessionBus()
{
    daemon_.stop();
    connection_.reset();
}

std::map<std::string, std::string> PrivateSessionBus::serviceEnvironment() const
{
    return {{"DBUS_SESSION_BUS_ADDRESS", daemon_.address()},
            {"DBUS_SYSTEM_BUS_ADDRESS", "unix:path=" + (daemon_.directory() / "no-system-bus").string()}};
}

PrivateSessionBus& PrivateSessionBus::shared()
{
    // Made on the first call and kept until the process exits. A start that failed is not tried
    // again: later callers see the same failure().
    static PrivateSessionBus bus;
    return bus;
}

bool PrivateSessionBus::waitForName(const std::string& name, bool owned, std::chrono::seconds limit)
{
    struct Wait {
        bool owned;
        bool done = false;
    } wait{owned};
    GMainContext* context = g_main_context_new();
    g_main_context_push_thread_default(context);
    // GLib reports the name's present state first and its changes after that, on the context
    // pushed above. A name already as wanted therefore ends the wait too: with owned false and no
    // owner, the second handler sets done on its first call.
    guint watch = g_bus_watch_name_on_connection(
        connection_->bus, name.c_str(), G_BUS_NAME_WATCHER_FLAGS_NONE,
        [](GDBusConnection*, const gchar*, const gchar*, gpointer data) {
            auto* wait = static_cast<Wait*>(data);
            wait->done = wait->done || wait->owned;
        },
        [](GDBusConnection*, const gchar*, gpointer data) {
            auto* wait = static_cast<Wait*>(data);
            wait->done = wait->done || !wait->owned;
        },
        &wait, nullptr);
    bool timedOut = false;
    GSource* timeout = g_timeout_source_new_seconds(guint(limit.count()));
    g_source_set_callback(
        timeout,
        [](gpointer data) {
            *static_cast<bool*>(data) = true;
            return G_SOURCE_REMOVE;
        },
        &timedOut, nullptr);
    // g_timeout_add would put the timeout on the default context, which the loop below does not
    // run.
    g_source_attach(timeout, context);
    while (!wait.done && !timedOut)
        g_main_context_iteration(context, TRUE);
    g_source_destroy(timeout);
    g_source_unref(timeout);
    g_bus_unwatch_name(watch);
    // Lets the watch's pending cleanup run before the context goes.
    while (g_main_context_iteration(context, FALSE)) {
    }
    g_main_context_pop_thread_default(context);
    g_main_context_unref(context);
    return wait.done;
}

}
