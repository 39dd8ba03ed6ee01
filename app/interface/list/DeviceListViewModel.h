#pragma once

#include "app/interface/bridge/ViewModelObject.h"
#include "app/interface/list/DeviceCardModel.h"
#include "app/interface/list/DeviceListRules.h"

#include <QString>
#include <QVariant>
#include <QtQmlIntegration>

#include <optional>

namespace tovrin::interface {

// DeviceListRules for QML, as `DeviceListViewModel {}` in DeviceListScreen.qml. Cards are
// maps: {id, title, host, kind, iconWidth, iconHeight, status, accessibleValue}; the welcome card adds
// secondaryLabel and buttonTitle. The list's cards are the rows of `cards`, one per device id.
class DeviceListViewModel : public ViewModelObject {
    Q_OBJECT
    QML_ELEMENT
    Q_PROPERTY(QString subtitle READ subtitle NOTIFY changed)
    Q_PROPERTY(bool showsRefresh READ showsRefresh NOTIFY changed)
    Q_PROPERTY(bool scanning READ scanning NOTIFY changed)
    Q_PROPERTY(bool initialDiscoveryInProgress READ initialDiscoveryInProgress NOTIFY changed)
    Q_PROPERTY(bool empty READ empty NOTIFY changed)
    Q_PROPERTY(bool showsFooter READ showsFooter NOTIFY changed)
    Q_PROPERTY(QVariant welcome READ welcome NOTIFY changed)  // null unless a single new device
    Q_PROPERTY(QAbstractItemModel* cards READ cards CONSTANT)
    Q_PROPERTY(QStringList updateRequiredHosts READ updateRequiredHosts NOTIFY changed)

public:
    using ViewModelObject::ViewModelObject;

    QString subtitle() const { return QString::fromStdString(screen_.subtitle); }
    bool showsRefresh() const { return screen_.showsRefresh; }
    bool scanning() const { return screen_.scanning; }
    bool initialDiscoveryInProgress() const { return screen_.initialDiscoveryInProgress; }
    bool empty() const { return screen_.empty; }
    bool showsFooter() const { return screen_.showsFooter; }
    QVariant welcome() const;
    QAbstractItemModel* cards() { return &cards_; }
    QStringList updateRequiredHosts() const;

    Q_INVOKABLE void scan();
    // Opens the device's web page in the browser when its address is valid.
    Q_INVOKABLE void openUpdatePage(const QString& host);

protected:
    void attach(ViewContext& context) override;
    void snapshotChanged() override;

private:
    void takeScreen();

    std::optional<DeviceListRules> model_;
    DeviceListRules::Screen screen_;
    DeviceCardModel cards_;
};

}
