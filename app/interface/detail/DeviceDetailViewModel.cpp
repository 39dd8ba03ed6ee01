/*
 * Presents a DeviceDetailRules model to QML as strings, variants and child objects, and passes the
 * user's actions back to it. The device id and the context may arrive in either order, and build()
 * makes the model and its sections once both are there. A snapshot goes to the model, whose
 * callback runs refresh(), which updates the sections and then emits changed() so that bindings
 * read again. Getters that forward to the model need a page built for a non-empty id, except
 * focusTarget(), which also answers without one.
 */
#include "app/interface/detail/DeviceDetailViewModel.h"

#include "app/interface/access/BrowserAccessViewModel.h"
#include "app/interface/access/BrowserSettingsViewModel.h"
#include "app/interface/detail/DeviceDetailCalls.h"
#include "app/interface/signin/AccountAvatarViewModel.h"
#include "app/interface/signin/AccountPickerViewModel.h"
#include "app/interface/signin/PasswordFormViewModel.h"
#include "app/interface/shares/ShareSectionViewModel.h"
#include "app/interface/list/DeviceKindName.h"
#include "app/interface/list/StatusBadgeStyle.h"
#include "app/interface/list/StatusInfo.h"
#include "app/interface/bridge/UrlOpener.h"
#include "app/interface/bridge/ViewContext.h"

namespace tovrin::interface {

namespace {

QString text(const std::string& value)
{
    return QString::fromStdString(value);
}

// QML sees an absent value and an empty one alike, as an empty string.
QString text(const std::optional<std::string>& value)
{
    return QString::fromStdString(value.value_or(""));
}

// The views receive these names, so a renamed one has to be changed there as well.
QString contentName(DeviceDetailRules::Content content)
{
    using Content = DeviceDetailRules::Content;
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
    return {};
}

}

// As children of this object, the picker and the form would otherwise be deleted by QObject's
// destructor, which runs after model_ and the sign-in they refer to are gone.
DeviceDetailViewModel::~DeviceDetailViewModel()
{
    // The sections refer to the view model; they go first.
    delete picker_;
    delete form_;
}

void DeviceDetailViewModel::setDeviceId(const QString& deviceId)
{
    if (deviceId == deviceId_)
        return;
    deviceId_ = deviceId;
    // Before attach() the id is just stored, and attach() builds with it. Setting the same id
    // again returns above and keeps the page with whatever was typed or loaded.
    if (context_)
        build();
}

void DeviceDetailViewModel::attach(ViewContext& context)
{
    context_ = &context;
    build();
}

void DeviceDetailViewModel::build()
{
    // Another device is another page: nothing of the previous one stays.
    delete std::exchange(picker_, nullptr);
    // The member is cleared before the object is deleted, so a getter called meanwhile returns
    // null and not a dying object.
    delete std::exchange(form_, nullptr);
    delete browserAccess_.data();
    delete sharedFolders_.data();
    delete browserSettings_.data();
    // The model goes after the form and the picker, because both hold a reference to its sign-in.
    model_.reset();
    if (deviceId_.isEmpty()) {
        Q_EMIT changed();
        return;
    }
    auto& bridge = context_->bridge();
    auto& calls = DeviceDetailCalls::current();
    const auto id = deviceId_.toStdString();
    // Leaving is queued because the model may ask for it in the middle of its own call, even from
    // appear() below. The handler can then destroy the page without pulling the model out from
    // under that call. Qt drops the queued call if this object goes first.
    model_ = std::make_unique<DeviceDetailRules>(
        bridge, calls, id,
        [this] { QMetaObject::invokeMethod(this, &DeviceDetailViewModel::back, Qt::QueuedConnection); },
        [this] { refresh(); });
    form_ = new PasswordFormViewModel(model_->signIn(), this);
    picker_ = new AccountPickerViewModel(bridge, calls, model_->signIn(), id, this);
    // The closure refers to the calls that were current when the page was built, so the section
    // and the model use the same ones even after a later install().
    browserAccess_ = new BrowserAccessViewModel(bridge, id, context_->timers(), UrlOpener::desktop(),
                                                [&calls](std::string host, std::string deviceId) {
                                                    return calls.isEndpointAvailable(std::move(host),
                                                                                     std::move(deviceId));
                                                });
    browserAccess_->setParent(this);
    sharedFolders_ = new ShareSectionViewModel(bridge, id, UrlOpener::desktop());
    sharedFolders_->setParent(this);
    browserSettings_ = new BrowserSettingsViewModel(bridge, id);
    browserSettings_->setParent(this);
    // This must follow the creation of the sections: it leads to refresh(), which uses picker_ and
    // form_ without a check. It also reads the current snapshot, so the page does not have to wait
    // for the next one.
    model_->appear();
    Q_EMIT changed();
}

void DeviceDetailViewModel::refresh()
{
    // Sections come first, so that a binding woken by the signals below finds them at the same
    // snapshot as the model.
    updateSections();
    picker_->refresh();
    Q_EMIT form_->changed();
    Q_EMIT changed();
}

// False between the snapshot that drops the device and the queued departure from the page.
bool DeviceDetailViewModel::present() const
{
    return model_->device() != nullptr;
}

QString DeviceDetailViewModel::deviceKind() const
{
    const auto* device = model_->device();
    return deviceKindName(device ? device->model : std::nullopt);
}

int DeviceDetailViewModel::iconWidth() const
{
    return model_->iconSize().width;
}

int DeviceDetailViewModel::iconHeight() const
{
    return model_->iconSize().height;
}

QString DeviceDetailViewModel::titleLead() const
{
    return text(model_->titleLead());
}

QString DeviceDetailViewModel::titleTail() const
{
    return text(model_->titleTail());
}

QVariantMap DeviceDetailViewModel::status() const
{
    const auto* device = model_->device();
    // A default Device stands in for a missing one, so bindings still get a map to read during
    // that interval.
    return statusInfo(device ? *device : Device()).toVariant();
}

QString DeviceDetailViewModel::statusSecondaryLabel() const
{
    return text(model_->statusSecondaryLabel());
}

QVariant DeviceDetailViewModel::badge() const
{
    const auto* device = model_->device();
    // The invalid QVariant reaches QML as undefined, meaning no badge.
    return device ? statusBadgeValue(*device) : QVariant();
}

QString DeviceDetailViewModel::content() const
{
    return contentName(model_->content());
}

bool DeviceDetailViewModel::offersOfflineConnect() const
{
    return model_->offersOfflineConnect();
}

QString DeviceDetailViewModel::signInSection() const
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

QString DeviceDetailViewModel::accountError() const
{
    return text(model_->signIn().accountError());
}

bool DeviceDetailViewModel::showsPicker() const
{
    return model_->signIn().showsPicker();
}

// Null until a page is built. Another device id replaces the object, so a view should read the
// property again after changed() instead of keeping the old pointer.
QObject* DeviceDetailViewModel::passwordForm() const
{
    return form_;
}

QObject* DeviceDetailViewModel::picker() const
{
    return picker_;
}

bool DeviceDetailViewModel::isFileSharingEnabled() const
{
    return model_->isFileSharingEnabled();
}

QString DeviceDetailViewModel::focusTarget() const
{
    // Read as soon as the page is made, before the model is.
    return model_ ? text(model_->focusTarget()) : QString();
}

QString DeviceDetailViewModel::backLabel() const
{
    return text(model_->backLabel());
}

bool DeviceDetailViewModel::showsDeviceActions() const
{
    return model_->showsDeviceActions();
}

QString DeviceDetailViewModel::footerConnection() const
{
    switch (model_->footerConnection()) {
    case DeviceDetailRules::FooterConnection::disconnect:
        return QStringLiteral("disconnect");
    case DeviceDetailRules::FooterConnection::disconnecting:
        return QStringLiteral("disconnecting");
    case DeviceDetailRules::FooterConnection::none:
        // Shares the final return with any value outside the enum, so the footer then offers no
        // connection action.
        break;
    }
    return QStringLiteral("none");
}

QString DeviceDetailViewModel::actionError() const
{
    return text(model_->actionError());
}

QObject* DeviceDetailViewModel::browserAccess() const
{
    return browserAccess_;
}

QObject* DeviceDetailViewModel::sharedFolders() const
{
    return sharedFolders_;
}

QObject* DeviceDetailViewModel::browserSettings() const
{
    return browserSettings_;
}

void DeviceDetailViewModel::updateSections()
{
    // The model reads this same snapshot through the bridge, so content() below agrees with what
    // the sections are given.
    const auto& snapshot = context_->bridge().snapshot();
    if (browserAccess_) {
        browserAccess_->update(snapshot);
        const auto content = model_->content();
        using Content = DeviceDetailRules::Content;
        // Set after update(), so that a section becoming visible already holds the new data. It is
        // shown beside the setup prompt and the signed-in overview, and hidden for the other
        // contents, such as the sign-in or the offline view.
        browserAccess_->setShown(content == Content::setupPrompt || content == Content::signedInOverview);
    }
    if (sharedFolders_)
        sharedFolders_->update(snapshot);
    if (browserSettings_)
        browserSettings_->update(snapshot);
}

// From the browser settings this returns to the overview. From the overview it ends in the queued
// back().
void DeviceDetailViewModel::goBack()
{
    model_->goBack();
}

void DeviceDetailViewModel::disconnectDevice()
{
    model_->disconnectDevice();
}

void DeviceDetailViewModel::forgetDevice()
{
    model_->forgetDevice();
}

void DeviceDetailViewModel::connect()
{
    model_->connect();
}

void DeviceDetailViewModel::connectWhileOffline()
{
    model_->connectWhileOffline();
}

void DeviceDetailViewModel::retryAccounts()
{
    // Goes straight to the sign-in. What changes there comes back through the model's callback to
    // refresh(), so nothing is emitted here.
    model_->signIn().retryAccounts();
}

void DeviceDetailViewModel::openBrowserSettings()
{
    model_->openBrowserSettings();
}

void DeviceDetailViewModel::snapshotChanged()
{
    // Snapshots that arrive before there is a device id can be skipped, since build() starts from
    // the current one.
    if (model_)
        model_->snapshotChanged();
}

}
