#pragma once

#include <QObject>
#include <QtQmlIntegration>

class QQuickItem;

namespace tovrin::interface {

// Places a progress indicator's spokes as progressSight() says, from the items above it as they
// stand now. As `ProgressSightPlacement {}` in SmallProgress.qml.
class ProgressSightPlacement : public QObject {
    Q_OBJECT
    QML_ELEMENT

public:
    explicit ProgressSightPlacement(QObject* parent = nullptr);

    // Sets `sight`'s `floats`, place, size and opacity, and `spokes`' place inside it.
    Q_INVOKABLE void follow(QQuickItem* indicator, QQuickItem* sight, QQuickItem* spokes) const;
};

}
