#pragma once

#include "app/interface/access/AccessRowViewModel.h"
#include "app/interface/access/BrowserAccessRules.h"
#include "app/interface/bridge/KeyedObjects.h"

#include <QList>
#include <QObject>

namespace tovrin::interface {

// The browser-access rows of one device for QML, one object per address.
class BrowserAccessViewModel : public QObject {
    Q_OBJECT
    Q_PROPERTY(QList<QObject*> rows READ rows NOTIFY rowsChanged)

public:
    BrowserAccessViewModel(StateBridge& bridge, std::string deviceId, Timers& timers, UrlOpener& opener,
                           AccessAvailability::Probe probe = BrowserAccessRules::defaultProbe());

    void update(const StateSnapshot& snapshot) { model_.update(snapshot); }
    // Whether the rows are on screen; their availability is checked only while they are.
    void setShown(bool shown) { model_.setShown(shown); }

    QList<QObject*> rows() const { return rows_.list(); }

signals:
    void rowsChanged();

private:
    void takeRows();

    Timers& timers_;
    UrlOpener& opener_;
    KeyedObjects<AccessRowViewModel> rows_;
    BrowserAccessRules model_;
};

}
