/*
 * Counts outgoing messages with a GDBus filter on the shared session connection, installed on
 * construction and removed on destruction. Without a session bus no filter is added and the count
 * stays zero.
 */
#include "tests/support/SessionBusTraffic.h"

#include <gio/gio.h>

namespace tovrin::testing {

struct SessionBusTraffic::Connection {
    GDBusConnection* bus = nullptr;
    guint filter = 0;
};

SessionBusTraffic::SessionBusTraffic() : connection_(std::make_unique<Connection>())
{
    connection_->bus = g_bus_get_sync(G_BUS_TYPE_SESSION, nullptr, nullptr);
    if (!connection_->bus)
        return;
    connection_->filter = g_dbus_connection_add_filter(
        connection_->bus,
        [](GDBusConnection*, GDBusMessage* message, gboolean incoming, gpointer data) {
            // GDBus calls filters on its worker thread, hence the atomic counter.
            if (!incoming)
                ++**static_cast<std::shared_ptr<std::atomic<int>>*>(data);
            // Handing the message back lets it go on unchanged; null would drop it.
            return message;
        },
        new std::shared_ptr<std::atomic<int>>(sent_),
        [](gpointer data) { delete static_cast<std::shared_ptr<std::atomic<int>>*>(data); });
}

SessionBusTraffic::~SessionBusTraffic()
{
    if (!connection_->bus)
        return;
    g_dbus_connection_remove_filter(connection_->bus, connection_->filter);
    g_object_unref(connection_->bus);
}

}
