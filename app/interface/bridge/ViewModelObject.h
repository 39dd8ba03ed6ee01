#pragma once

#include <QObject>
#include <QQmlParserStatus>

namespace tovrin::interface {

class ViewContext;

// The base of the view models QML creates: once QML has made one, it is bound to its engine's
// ViewContext and hears of every new snapshot.
class ViewModelObject : public QObject, public QQmlParserStatus {
    Q_OBJECT
    Q_INTERFACES(QQmlParserStatus)

public:
    using QObject::QObject;

    void classBegin() override {}
    void componentComplete() override;

signals:
    // Any property may have changed.
    void changed();

protected:
    // Called once, before the first snapshotChanged().
    virtual void attach(ViewContext& context) = 0;
    virtual void snapshotChanged() = 0;
};

}
