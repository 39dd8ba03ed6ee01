#pragma once

#include <QDBusConnection>
#include <QString>

namespace tovrin::interface::testing {

// Plays a desktop's StatusNotifier host on a test's bus: without a registered host, Qt offers no
// tray there. It owns the host's name and tells the watcher of it.
class StatusNotifierHostStandIn {
public:
    explicit StatusNotifierHostStandIn(const QString& busAddress);
    ~StatusNotifierHostStandIn();

    // Whether the watcher took the registration.
    bool registered() const { return registered_; }

private:
    QDBusConnection connection_;
    QString name_;
    bool registered_ = false;
};

}
