#pragma once

#include "app/interface/bridge/ViewModelObject.h"
#include "app/interface/detail/DeviceDetailRules.h"

#include <QObject>
#include <QPointer>
#include <QString>
#include <QVariant>
#include <QVariantMap>
#include <QtQmlIntegration>

#include <memory>

namespace tovrin::interface {

class BrowserAccessViewModel;
class BrowserSettingsViewModel;
class AccountPickerViewModel;
class PasswordFormViewModel;
class ShareSectionViewModel;

// The device page for QML, made by qml/DeviceDetailScreen.qml for the device the user opened, with
// the page's other sections: the browser-access rows, the File Sharing section and the browser
// settings page. It starts the account load once QML has made it and says back() when the page is
// done; it is removed with the screen.
class DeviceDetailViewModel : public ViewModelObject {
    Q_OBJECT
    QML_ELEMENT
    Q_PROPERTY(QString deviceId READ deviceId WRITE setDeviceId NOTIFY changed)
    // Every other property may be read once this holds.
    Q_PROPERTY(bool ready READ ready NOTIFY changed)
    Q_PROPERTY(bool present READ present NOTIFY changed)
    Q_PROPERTY(QString deviceKind READ deviceKind NOTIFY changed)
    Q_PROPERTY(int iconWidth READ iconWidth NOTIFY changed)
    Q_PROPERTY(int iconHeight READ iconHeight NOTIFY changed)
    Q_PROPERTY(QString titleLead READ titleLead NOTIFY changed)
    Q_PROPERTY(QString titleTail READ titleTail NOTIFY changed)
    // {label, tone, showsProgress}, as StatusLine.qml takes it.
    Q_PROPERTY(QVariantMap status READ status NOTIFY changed)
    Q_PROPERTY(QString statusSecondaryLabel READ statusSecondaryLabel NOTIFY changed)
    // {text, icon, ringColor} or null, as StatusBadge.qml takes it.
    Q_PROPERTY(QVariant badge READ badge NOTIFY changed)

    // "none", "browserSettings", "progress", "signIn", "signedOutButtons", "setupPrompt", "offline"
    // or "signedInOverview".
    Q_PROPERTY(QString content READ content NOTIFY changed)
    Q_PROPERTY(bool offersOfflineConnect READ offersOfflineConnect NOTIFY changed)
    // The sign-in section: "progress", "error", "nothing" or "form".
    Q_PROPERTY(QString signInSection READ signInSection NOTIFY changed)
    Q_PROPERTY(QString accountError READ accountError NOTIFY changed)
    Q_PROPERTY(bool showsPicker READ showsPicker NOTIFY changed)
    Q_PROPERTY(QObject* passwordForm READ passwordForm NOTIFY changed)
    Q_PROPERTY(QObject* picker READ picker NOTIFY changed)
    Q_PROPERTY(bool isFileSharingEnabled READ isFileSharingEnabled NOTIFY changed)

    Q_PROPERTY(QString focusTarget READ focusTarget NOTIFY changed)
    Q_PROPERTY(QString backLabel READ backLabel NOTIFY changed)
    Q_PROPERTY(bool showsDeviceActions READ showsDeviceActions NOTIFY changed)
    // "disconnect", "disconnecting" or "none": what stands before "Forget Device".
    Q_PROPERTY(QString footerConnection READ footerConnection NOTIFY changed)
    Q_PROPERTY(QString actionError READ actionError NOTIFY changed)

    // The other sections' view models, null until QML made this one.
    Q_PROPERTY(QObject* browserAccess READ browserAccess NOTIFY changed)
    Q_PROPERTY(QObject* sharedFolders READ sharedFolders NOTIFY changed)
    Q_PROPERTY(QObject* browserSettings READ browserSettings NOTIFY changed)

public:
    using ViewModelObject::ViewModelObject;
    ~DeviceDetailViewModel() override;

    // Null until QML made this object.
    DeviceDetailRules* rules() { return model_.get(); }

    QString deviceId() const { return deviceId_; }
    bool ready() const { return model_ != nullptr; }
    // A new id makes the page anew.
    void setDeviceId(const QString& deviceId);
    bool present() const;
    QString deviceKind() const;
    int iconWidth() const;
    int iconHeight() const;
    QString titleLead() const;
    QString titleTail() const;
    QVariantMap status() const;
    QString statusSecondaryLabel() const;
    QVariant badge() const;
    QString content() const;
    bool offersOfflineConnect() const;
    QString signInSection() const;
    QString accountError() const;
    bool showsPicker() const;
    QObject* passwordForm() const;
    QObject* picker() const;
    bool isFileSharingEnabled() const;
    QString focusTarget() const;
    QString backLabel() const;
    bool showsDeviceActions() const;
    QString footerConnection() const;
    QString actionError() const;

    QObject* browserAccess() const;
    QObject* sharedFolders() const;
    QObject* browserSettings() const;

    Q_INVOKABLE void goBack();
    Q_INVOKABLE void disconnectDevice();
    Q_INVOKABLE void forgetDevice();
    Q_INVOKABLE void connect();
    Q_INVOKABLE void connectWhileOffline();
    Q_INVOKABLE void retryAccounts();
    // The browser-access section's gear.
    Q_INVOKABLE void openBrowserSettings();

signals:
    // The page is done: the screen leaves. Queued, so that the page may go at once.
    void back();

protected:
    void attach(ViewContext& context) override;
    void snapshotChanged() override;

private:
    void build();
    void refresh();
    // The sections hear of each snapshot through this page; the rows are checked only while shown.
    void updateSections();

    QString deviceId_;
    ViewContext* context_ = nullptr;
    std::unique_ptr<DeviceDetailRules> model_;
    PasswordFormViewModel* form_ = nullptr;
    AccountPickerViewModel* picker_ = nullptr;
    QPointer<BrowserAccessViewModel> browserAccess_;
    QPointer<ShareSectionViewModel> sharedFolders_;
    QPointer<BrowserSettingsViewModel> browserSettings_;
};

}
