#pragma once

#include "app/interface/DeviceDetailViewModel.h"

#include <QObject>
#include <QPointer>
#include <QString>
#include <QVariant>
#include <QVariantMap>

#include <memory>

namespace tovrin::interface {

class BrowserAccessViewModel;
class BrowserSettingsViewModel;
class QmlAccountPicker;
class QmlPasswordForm;
class ShareSectionViewModel;

// The device page as QML sees it (qml/DeviceDetailScreen.qml). Its owner creates it for the device
// the user opened, hands it the other sections, feeds it snapshotChanged() and removes it on back().
class QmlDeviceDetail : public QObject {
    Q_OBJECT
    Q_PROPERTY(QString deviceId READ deviceId CONSTANT)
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
    Q_PROPERTY(QObject* passwordForm READ passwordForm CONSTANT)
    Q_PROPERTY(QObject* picker READ picker CONSTANT)
    Q_PROPERTY(bool isFileSharingEnabled READ isFileSharingEnabled NOTIFY changed)

    Q_PROPERTY(QString backLabel READ backLabel NOTIFY changed)
    Q_PROPERTY(bool showsDeviceActions READ showsDeviceActions NOTIFY changed)
    // "disconnect", "disconnecting" or "none": what stands before "Forget Device".
    Q_PROPERTY(QString footerConnection READ footerConnection NOTIFY changed)
    Q_PROPERTY(QString actionError READ actionError NOTIFY changed)

    // The sections of the page's other views, null until setSections().
    Q_PROPERTY(QObject* browserAccess READ browserAccess NOTIFY sectionsChanged)
    Q_PROPERTY(QObject* sharedFolders READ sharedFolders NOTIFY sectionsChanged)
    Q_PROPERTY(QObject* browserSettings READ browserSettings NOTIFY sectionsChanged)

public:
    QmlDeviceDetail(StateBridge& bridge, DeviceDetailCalls& calls, const QString& deviceId, QObject* parent = nullptr);
    ~QmlDeviceDetail() override;

    DeviceDetailViewModel& viewModel() { return *model_; }

    QString deviceId() const;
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
    QString backLabel() const;
    bool showsDeviceActions() const;
    QString footerConnection() const;
    QString actionError() const;

    // The browser-access rows, the File Sharing section and the browser settings page of the same
    // device, made by the page's owner. From then on they hear of each snapshot through this page,
    // and the rows are checked only while the page shows them.
    void setSections(BrowserAccessViewModel* access, ShareSectionViewModel* shares, BrowserSettingsViewModel* settings);
    QObject* browserAccess() const;
    QObject* sharedFolders() const;
    QObject* browserSettings() const;

    // The page came on screen.
    Q_INVOKABLE void appear();
    Q_INVOKABLE void goBack();
    Q_INVOKABLE void disconnectDevice();
    Q_INVOKABLE void forgetDevice();
    Q_INVOKABLE void connect();
    Q_INVOKABLE void connectWhileOffline();
    Q_INVOKABLE void retryAccounts();
    // The browser-access section's gear.
    Q_INVOKABLE void openBrowserSettings();

public slots:
    void snapshotChanged();

signals:
    void changed();
    void sectionsChanged();
    // The page is done; its owner removes it (later, not from inside this signal).
    void back();

private:
    void refresh();
    void updateSections();

    StateBridge& bridge_;
    std::unique_ptr<DeviceDetailViewModel> model_;
    QmlPasswordForm* form_;
    QmlAccountPicker* picker_;
    QPointer<BrowserAccessViewModel> browserAccess_;
    QPointer<ShareSectionViewModel> sharedFolders_;
    QPointer<BrowserSettingsViewModel> browserSettings_;
};

// Makes the page's own item types known to QML (import Tovrin.Detail 1.0).
void registerDeviceDetailTypes();

}
