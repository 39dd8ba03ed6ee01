/*
 * Joins the given bus, claims a host name made from the process id, announces it to the watcher in
 * one blocking call, and gives up both on destruction.
 */
#include "tests/app/interface/shell/StatusNotifierHostStandIn.h"

#include <QCoreApplication>
#include <QDBusMessage>

namespace tovrin::interface::testing {

StatusNotifierHostStandIn::StatusNotifierHostStandIn(const QString& busAddress)
    : connection_(QDBusConnection::connectToBus(busAddress, QStringLiteral("status-notifier-host")))
    , name_(QStringLiteral("org.kde.StatusNotifierHost-%1").arg(QCoreApplication::applicationPid()))
{
    // Without the bus or the name, the watcher is not called and registered_ stays false.
    if (!connection_.isConnected() || !connection_.registerService(name_))
        return;
    auto call = QDBusMessage::createMethodCall(QStringLiteral("org.kde.StatusNotifierWatcher"),
                                               QStringLiteral("/StatusNotifierWatcher"),
                                               QStringLiteral("org.kde.StatusNotifierWatcher"),
                                               QStringLiteral("RegisterStatusNotifierHost"));
    call << name_;
    // An error reply, or none within 10 seconds, counts as not registered.
    registered_ = connection_.call(call, QDBus::Block, 10'000).type() == QDBusMessage::ReplyMessage;
}

StatusNotifierHostStandIn::~StatusNotifierHostStandIn()
{
    connection_.unregisterService(name_);
    // This drops only Qt's named entry; connection_ still holds the link until it is destroyed
    // after this body.
    QDBusConnection::disconnectFromBus(QStringLiteral("status-notifier-host"));
}

}
