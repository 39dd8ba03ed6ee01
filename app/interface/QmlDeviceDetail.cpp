/*
 * Backs the QML page of one device. build() makes a view model for the current device id together
 * with the sections that belong to it, and replaces them all when the id changes. The getters read
 * the view model afresh, turning its enums into names and its optional texts into strings.
 * Snapshots enter through snapshotChanged() and go to the view model, whose change callback is
 * refresh(), which updates the sections and emits changed(). Build and teardown order matters
 * because the form and the picker refer to the view model's sign-in.
 */
#include "app/interface/QmlDeviceDetail.h"

#include "app/interface/BrowserAccessViewModel.h"
#include "app/interface/BrowserSettingsViewModel.h"
#include "app/interface/DeviceDetailCalls.h"
#include "app/interface/QmlAccountAvatar.h"
#include "app/interface/QmlAccountPicker.h"
#include "app/interface/QmlPasswordForm.h"
#include "app/interface/ShareSectionViewModel.h"
#include "app/interface/DeviceKindName.h"
#include "app/interface/StatusBadgeStyle.h"
#include "app/interface/StatusInfo.h"
#include "app/interface/UrlOpener.h"
#include "app/interface/ViewContext.h"

namespace tovrin::interface {

namespace {

QString text(const std::string& value)
{
    return QString::fromStdString(value);
}

// A missing value becomes an empty string, so QML needs no separate check for null.
QString text(const std::optional<std::string>& value)
{
    return QString::fromStdString(value.value_or(""));
}

QString contentName(DeviceDetailViewModel::Content content)
{
    using Content = DeviceDetailViewModel::Content;
    switch (content) {
    case Content::none:
        return QStringLiteral("none");
    case Content::browserSettings:
        return QStringLiteral("browserSettings");
    case Content::progress:
        return QStringLiteral("progress");
    case Content::signIn:
        return QStringLiteral("signIn");
    case Content::signedOutButtons:
        return QStringLiteral("signedOutButtons");
    case Content::setupPrompt:
        return QStringLiteral("setupPrompt");
    case Content::offline:
        return QStringLiteral("offline");
    case Content::signedInOverview:
        return QStringLiteral("signedInOverview");
    }
    // Reached only for a value no case names; a new Content needs its own case above.
    return {};
}

}

// Members are destroyed before the QObject base deletes its children, so without these deletes the
// form and the picker would outlive model_. Deleting a child also takes it off its parent's list,
// so it is not deleted twice.
QmlDeviceDetail::~QmlDeviceDetail()
{
    // The sections refer to the view model; they go first.
    delete picker_;
    delete form_;
}

void QmlDeviceDetail::setDeviceId(const QString& deviceId)
{
    // Setting the same id again keeps the page as it is instead of rebuilding it.
    if (deviceId == deviceId_)
        return;
    deviceId_ = deviceId;
    // Before attach() the id is only remembered, and attach() then builds the page from it.
    if (context_)
        build();
}

void QmlDeviceDetail::attach(ViewContext& context)
{
    // Only the pointer is kept, so the context must outlive its use by this page.
    context_ = &context;
    build();
}

void QmlDeviceDetail::build()
{
    // Another device is another page: nothing of the previous one stays.
    delete std::exchange(picker_, nullptr);
    delete std::exchange(form_, nullptr);
    // These three are QPointers, which turn null by themselves when their object is deleted.
    delete browserAccess_.data();
    delete sharedFolders_.data();
    delete browserSettings_.data();
    // Goes after form_ and picker_, which refer to its sign-in.
    model_.reset();
    if (deviceId_.isEmpty()) {
        Q_EMIT changed();
        return;
    }
    auto& bridge = context_->bridge();
    auto& calls = DeviceDetailCalls::current();
    const auto id = deviceId_.toStdString();
    model_ = std::make_unique<DeviceDetailViewModel>(
        bridge, calls, id,
        [this] { QMetaObject::invokeMethod(this, &QmlDeviceDetail::back, Qt::QueuedConnection); },
        [this] { refresh(); });
    form_ = new QmlPasswordForm(model_->signIn(), this);
    picker_ = new QmlAccountPicker(bridge, calls, model_->signIn(), id, this);
    // The function captures the object behind calls, not the local name, so it stays usable after
    // build() returns for as long as that object lives.
    browserAccess_ = new BrowserAccessViewModel(bridge, id, context_->timers(), UrlOpener::desktop(),
                                                [&calls](std::string host, std::string deviceId) {
                                                    return calls.isEndpointAvailable(std::move(host),
                                                                                     std::move(deviceId));
                                                });
    // The page owns this section as its child. It was given no reference to model_, so the
    // destructor can leave it to QObject.
    browserAccess_->setParent(this);
    sharedFolders_ = new ShareSectionViewModel(bridge, id, UrlOpener::desktop());
    sharedFolders_->setParent(this);
    browserSettings_ = new BrowserSettingsViewModel(bridge, id);
    browserSettings_->setParent(this);
    // Called only once the sections exist, because a callback into refresh() dereferences picker_
    // and form_.
    model_->appear();
    Q_EMIT changed();
}

void QmlDeviceDetail::refresh()
{
    // The sections are brought up to date first, so QML finds current values when changed() makes
    // it read again.
    updateSections();
    picker_->refresh();
    Q_EMIT form_->changed();
    Q_EMIT changed();
}

bool QmlDeviceDetail::present() const
{
    return model_->device() != nullptr;
}

QString QmlDeviceDetail::deviceKind() const
{
    const auto* device = model_->device();
    return deviceKindName(device ? device->model : std::nullopt);
}

int QmlDeviceDetail::iconWidth() const
{
    return model_->iconSize().width;
}

int QmlDeviceDetail::iconHeight() const
{
    return model_->iconSize().height;
}

QString QmlDeviceDetail::titleLead() const
{
    return text(model_->titleLead());
}

QString QmlDeviceDetail::titleTail() const
{
    return text(model_->titleTail());
}

QVariantMap QmlDeviceDetail::status() const
{
    const auto* device = model_->device();
    // A device that is gone is described by a default Device, so QML still gets a map.
    return statusInfo(device ? *device : Device()).toVariant();
}

QString QmlDeviceDetail::statusSecondaryLabel() const
{
    return text(model_->statusSecondaryLabel());
}

QVariant QmlDeviceDetail::badge() const
{
    const auto* device = model_->device();
    // An invalid QVariant stands for having no badge.
    return device ? statusBadgeValue(*device) : QVariant();
}

QString QmlDeviceDetail::content() const
{
    return contentName(model_->content());
}

bool QmlDeviceDetail::offersOfflineConnect() const
{
    return model_->offersOfflineConnect();
}

QString QmlDeviceDetail::signInSection() const
{
    switch (model_->signIn().section()) {
    case AccountSignIn::Section::progress:
        return QStringLiteral("progress");
    case AccountSignIn::Section::error:
        return QStringLiteral("error");
    case AccountSignIn::Section::nothing:
        return QStringLiteral("nothing");
    case AccountSignIn::Section::form:
        return QStringLiteral("form");
    }
    return {};
}

QString QmlDeviceDetail::accountError() const
{
    return text(model_->signIn().accountError());
}

bool QmlDeviceDetail::showsPicker() const
{
    return model_->signIn().showsPicker();
}

QObject* QmlDeviceDetail::passwordForm() const
{
    return form_;
}

QObject* QmlDeviceDetail::picker() const
{
    return picker_;
}

bool QmlDeviceDetail::isFileSharingEnabled() const
{
    return model_->isFileSharingEnabled();
}

QString QmlDeviceDetail::backLabel() const
{
    return text(model_->backLabel());
}

bool QmlDeviceDetail::showsDeviceActions() const
{
    return model_->showsDeviceActions();
}

QString QmlDeviceDetail::footerConnection() const
{
    switch (model_->footerConnection()) {
    case DeviceDetailViewModel::FooterConnection::disconnect:
        return QStringLiteral("disconnect");
    case DeviceDetailViewModel::FooterConnection::disconnecting:
        return QStringLiteral("disconnecting");
    case DeviceDetailViewModel::FooterConnection::none:
        break;
    }
    return QStringLiteral("none");
}

QString QmlDeviceDetail::actionError() const
{
    return text(model_->actionError());
}

QObject* QmlDeviceDetail::browserAccess() const
{
    return browserAccess_;
}

QObject* QmlDeviceDetail::sharedFolders() const
{
    return sharedFolders_;
}

QObject* QmlDeviceDetail::browserSettings() const
{
    return browserSettings_;
}

void QmlDeviceDetail::updateSections()
{
    const auto& snapshot = context_->bridge().snapshot();
    if (browserAccess_) {
        browserAccess_->update(snapshot);
        const auto content = model_->content();
        using Content = DeviceDetailViewModel::Content;
        // The rows count as shown for these two contents only: signedInOverview gives true,
        // offline gives false.
        browserAccess_->setShown(content == Content::setupPrompt || content == Content::signedInOverview);
    }
    if (sharedFolders_)
        sharedFolders_->update(snapshot);
    if (browserSettings_)
        browserSettings_->update(snapshot);
}

void QmlDeviceDetail::goBack()
{
    model_->goBack();
}

void QmlDeviceDetail::disconnectDevice()
{
    model_->disconnectDevice();
}

void QmlDeviceDetail::forgetDevice()
{
    model_->forgetDevice();
}

void QmlDeviceDetail::connect()
{
    model_->connect();
}

void QmlDeviceDetail::connectWhileOffline()
{
    model_->connectWhileOffline();
}

void QmlDeviceDetail::retryAccounts()
{
    model_->signIn().retryAccounts();
}

void QmlDeviceDetail::openBrowserSettings()
{
    model_->openBrowserSettings();
}

void QmlDeviceDetail::snapshotChanged()
{
    // There is no model before the first build or while the device id is empty.
    if (model_)
        model_->snapshotChanged();
}

}
