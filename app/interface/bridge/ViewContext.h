#pragma once

#include <QObject>

class QQmlEngine;

namespace tovrin::interface {

class StateBridge;
class Timers;

// What the view models that QML creates need from their surroundings: the bridge to the state,
// the timers, and word of each new snapshot. One per engine; the panel, the tests and the
// gallery each install their own.
class ViewContext : public QObject {
    Q_OBJECT

public:
    ViewContext(StateBridge& bridge, Timers& timers);

    StateBridge& bridge() const { return bridge_; }
    Timers& timers() const { return timers_; }

    // Every object `engine` creates from now on finds this context, and reads to assistive
    // technology as the panel's items do; the context must outlive them.
    void install(QQmlEngine& engine);
    // The context of the engine that created `object`, or null outside an engine with one.
    static ViewContext* of(const QObject& object);

signals:
    // The owner of the bridge emits this after the bridge's snapshot changed.
    void snapshotChanged();

private:
    StateBridge& bridge_;
    Timers& timers_;
};

}
