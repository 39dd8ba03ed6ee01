#pragma once

#include <QTemporaryDir>
#include <QUrl>

namespace tovrin::interface::testing {

// A QML file in a folder of its own, for the panel's tests in place of the application's views.
class StandInView {
public:
    explicit StandInView(const QByteArray& qml, const QString& name = QStringLiteral("StandIn.qml"));
    QUrl url() const { return url_; }

    // A panel root of 420×300 with the properties the panel reads.
    static QByteArray panelRoot();

private:
    QTemporaryDir directory_;
    QUrl url_;
};

}
