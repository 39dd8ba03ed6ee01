#pragma once

#include "app/interface/bridge/DelayedFlag.h"

#include <QObject>
#include <QQmlParserStatus>
#include <QtQmlIntegration>

#include <optional>

namespace tovrin::interface {

// DelayedFlag for QML: `DelayedFlag { source: …; }` and read `value`. Its timers are those of
// the engine's ViewContext, QTimer's without one.
class DelayedFlagObject : public QObject, public QQmlParserStatus {
    Q_OBJECT
    QML_NAMED_ELEMENT(DelayedFlag)
    Q_INTERFACES(QQmlParserStatus)
    Q_PROPERTY(bool source READ source WRITE setSource NOTIFY sourceChanged)
    Q_PROPERTY(bool value READ value NOTIFY valueChanged)

public:
    using QObject::QObject;

    bool source() const { return source_; }
    void setSource(bool source);
    bool value() const { return flag_ && flag_->value(); }

    void classBegin() override {}
    void componentComplete() override;

signals:
    void sourceChanged();
    void valueChanged();

private:
    bool source_ = false;
    std::optional<DelayedFlag> flag_;  // made once the engine's context is known
};

}
