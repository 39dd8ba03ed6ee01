#pragma once

#include "app/interface/bridge/Breathing.h"

#include <QObject>
#include <QQmlParserStatus>
#include <QtQmlIntegration>

#include <optional>

namespace tovrin::interface {

// Breathing for QML: `Breathing { running: … }`, and `pulse(elapsed, delay)` for each of what
// breathes. Its timers are those of the engine's ViewContext, QTimer's without one.
class BreathingObject : public QObject, public QQmlParserStatus {
    Q_OBJECT
    QML_NAMED_ELEMENT(Breathing)
    Q_INTERFACES(QQmlParserStatus)
    Q_PROPERTY(bool running READ running WRITE setRunning NOTIFY runningChanged)
    // Milliseconds since it started.
    Q_PROPERTY(int elapsed READ elapsed NOTIFY elapsedChanged)

public:
    using QObject::QObject;

    bool running() const { return running_; }
    void setRunning(bool running);
    int elapsed() const { return breathing_ ? int(breathing_->elapsed().count()) : 0; }

    Q_INVOKABLE static double pulse(int elapsed, int delay);

    void classBegin() override {}
    void componentComplete() override;

signals:
    void runningChanged();
    void elapsedChanged();

private:
    bool running_ = false;
    std::optional<Breathing> breathing_;  // made once the engine's context is known
};

}
