#include "platform/dbus/SessionEnd.h"

#include <gio/gio.h>

namespace tovrin::platform::dbus {

// GLib's shared session bus connection, the one libsecret and gvfs use too, raises SIGTERM when
// the bus closes it; it only watches while someone holds it, so it is held from the start.
struct SessionEnd::Connection {
    GDBusConnection* bus = nullptr;
    ~Connection()
    {
        if (bus)
            g_object_unref(bus);
    }
};

SessionEnd::SessionEnd() : connection_(std::make_unique<Connection>())
{
    GError* error = nullptr;
    connection_->bus = g_bus_get_sync(G_BUS_TYPE_SESSION, nullptr, &error);
    if (!connection_->bus) {
        g_error_free(error);
        return;
    }
    g_dbus_connection_set_exit_on_close(connection_->bus, TRUE);
}

SessionEnd::~SessionEnd() = default;

}
