#include "tests/support/PrivateSessionBus.h"

#include <gio/gio.h>
#include <poll.h>
#include <unistd.h>

#include <cstdlib>
#include <fstream>

namespace tovrin::testing {

namespace {

constexpr const char* configuration = R"(<!DOCTYPE busconfig PUBLIC "-//freedesktop//DTD D-Bus Bus Configuration 1.0//EN"
 "http://www.freedesktop.org/standards/dbus/1.0/busconfig.dtd">
<busconfig>
  <type>session</type>
  <listen>unix:dir=@DIRECTORY@</listen>
  <auth>EXTERNAL</auth>
  <policy context="default">
    <allow send_destination="*" eavesdrop="true"/>
    <allow eavesdrop="true"/>
    <allow own="*"/>
  </policy>
</busconfig>
)";

// Reads the first line the daemon prints, waiting at most `limit`.
std::string readLine(int descriptor, std::chrono::milliseconds limit)
{
    std::string line;
    auto deadline = std::chrono::steady_clock::now() + limit;
    while (line.find('\n') == std::string::npos) {
        auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
        pollfd ready{descriptor, POLLIN, 0};
        if (left.count() <= 0 || ::poll(&ready, 1, int(left.count())) <= 0)
            return {};
        char buffer[256];
        auto count = ::read(descriptor, buffer, sizeof buffer);
        if (count <= 0)
            return {};
        line.append(buffer, std::size_t(count));
    }
    return line.substr(0, line.find('\n'));
}

}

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
    failure_ = start();
    if (!failure_.empty())
        connection_.reset();
}

// Answers why the bus cannot run, or nothing.
std::string PrivateSessionBus::start()
{
    std::string pattern = (std::filesystem::temp_directory_path() / "tovrin-bus-XXXXXX").string();
    if (!::mkdtemp(pattern.data()))
        return "cannot create a folder for the session bus";
    directory_ = pattern;
    std::string text = configuration;
    text.replace(text.find("@DIRECTORY@"), 11, directory_.string());
    std::ofstream(directory_ / "bus.conf") << text;

    int output[2];
    if (::pipe(output) != 0)
        return "cannot create a pipe";
    daemon_ = std::make_unique<ChildProcess>(ChildProcess::Options{
        .arguments = {"dbus-daemon", "--nofork", "--print-address=1", "--config-file=" + (directory_ / "bus.conf").string()},
        .environment = {},
        .standardInput = -1,
        .standardOutput = output[1],
    });
    ::close(output[1]);
    std::string address = daemon_->running() ? readLine(output[0], std::chrono::seconds(10)) : "";
    ::close(output[0]);
    if (!daemon_->running())
        return daemon_->failure();
    if (address.empty())
        return "dbus-daemon printed no address";
    ::setenv("DBUS_SESSION_BUS_ADDRESS", address.c_str(), 1);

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
    if (daemon_)
        daemon_->stop();
    connection_.reset();
    std::error_code ignored;
    if (!directory_.empty())
        std::filesystem::remove_all(directory_, ignored);
}

PrivateSessionBus& PrivateSessionBus::shared()
{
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
