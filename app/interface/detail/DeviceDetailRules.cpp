/*
 * Works out what one device's page shows from the bridge's snapshot, the sign-in and a few local
 * flags. Nothing shown is cached: each query looks the device up again. A new snapshot goes
 * through update(), which restarts or cancels the account load if its context changed, then
 * through changed(), which brings the sign-in into line before telling the owner. Actions set a
 * flag or hand work to the bridge, and take the same way out through changed() unless they leave
 * the page.
 */
#include "app/interface/detail/DeviceDetailRules.h"

#include "app/interface/detail/DeviceDetailCalls.h"
#include "core/Asio.h"
#include "core/IsolatedName.h"
#include "app/interface/bridge/ErrorText.h"
#include "kit/devices/AddressRules.h"

#include <QString>

#include <algorithm>

namespace tovrin::interface {

namespace {

// As the work's frame may outlive the closure that made it, it takes its inputs by value.
asio::awaitable<void> disconnectOnState(std::shared_ptr<AppState> state, DeviceDetailCalls* calls, std::string deviceId)
{
    co_await calls->disconnect(std::move(state), std::move(deviceId));
}

asio::awaitable<void> forgetOnState(std::shared_ptr<AppState> state, DeviceDetailCalls* calls, std::string deviceId)
{
    co_await calls->forget(std::move(state), std::move(deviceId));
}

bool hasUserName(const Device& device)
{
    return device.userName.has_value();
}

std::string modelOrName(const Device& device)
{
    return foldedName(device.model.value_or(device.name));
}

}

// The sign-in gets the member deviceId_, since the parameter has been moved from by then. Likewise
// `this->changed()` names the method, because the parameter `changed` hides it. Both rely on
// signIn_ being declared after the members it uses.
DeviceDetailRules::DeviceDetailRules(StateBridge& bridge, DeviceDetailCalls& calls, std::string deviceId,
                                     std::function<void()> onBack, std::function<void()> changed)
    : bridge_(bridge), calls_(calls), deviceId_(std::move(deviceId)), onBack_(std::move(onBack)),
      changed_(std::move(changed)),
      signIn_(bridge, calls, deviceId_,
              {.changed = [this] { this->changed(); },
               .signedIn = [this] { showPasswordForm_ = false; }})
{
}

void DeviceDetailRules::appear()
{
    appeared_ = true;
    update();
}

void DeviceDetailRules::snapshotChanged()
{
    // Until the page has appeared, a snapshot neither starts a load nor calls onBack_, so the
    // owner can finish setting up first.
    if (appeared_)
        update();
}

void DeviceDetailRules::update()
{
    const auto context = loadContext();
    // Most snapshots leave the context equal, and then a running load goes on undisturbed. If the
    // host changes while the device is online, the old load is cancelled and a new one starts.
    if (context != loadKey_) {
        loadKey_ = context;
        signIn_.cancelLoad();
        // An unknown `onboarded` counts as allowed: nullopt and true both load, and just an
        // explicit false does not.
        if (context && context->online && context->onboarded != false)
            signIn_.loadAccounts();
    }
    changed();
    // This comes last because onBack_ may destroy the object. It is called again on each later
    // snapshot for as long as the device stays unlisted, so the owner must accept repeats.
    if (!device())
        onBack_();
}

// Unverified and offline both give `online` = false, so a move between them does not restart the
// load, while a move to online does. The connection state is left out, so signing in or out does
// not restart it either.
std::optional<AccountLoadContext> DeviceDetailRules::loadContext() const
{
    const auto* shown = device();
    if (!shown)
        return std::nullopt;
    return AccountLoadContext{.host = shown->host,
                              .online = shown->reachability == DeviceReachability::online,
                              .onboarded = shown->onboarded};
}

// The pointer leads into the bridge's current snapshot. Use it within the call and look it up
// again afterwards, rather than storing it.
const Device* DeviceDetailRules::device() const
{
    const auto& devices = bridge_.snapshot().devices;
    const auto found = std::find_if(devices.begin(), devices.end(), [&](const auto& d) { return d.id == deviceId_; });
    return found == devices.end() ? nullptr : &*found;
}

DeviceDetailRules::IconSize DeviceDetailRules::iconSize() const
{
    const auto* shown = device();
    // Matches part of the model name in any letter case: "Tovrin Torsk 2" becomes "tovrin torsk 2"
    // and gets 80 by 57. A missing device or model gets 62 by 46.
    const bool torsk = shown && shown->model
                       && QString::fromStdString(*shown->model).toLower().contains(QStringLiteral("tovrin torsk"));
    return torsk ? IconSize{80, 57} : IconSize{62, 46};
}

std::string DeviceDetailRules::titleLead() const
{
    const auto* shown = device();
    if (!shown)
        return {};
    // The lead ends in a space so that the tail can follow directly: user name Ann and model Torsk
    // give "Ann’s " and then "Torsk". Without a user name the model, or failing that the device
    // name, is the lead and the tail is empty.
    return hasUserName(*shown) ? isolatedName(*shown->userName) + "\u2019s " : modelOrName(*shown);
}

std::string DeviceDetailRules::titleTail() const
{
    const auto* shown = device();
    return shown && hasUserName(*shown) ? modelOrName(*shown) : std::string();
}

std::optional<std::string> DeviceDetailRules::statusSecondaryLabel() const
{
    const auto* shown = device();
    if (!shown || shown->connection != ConnectionState::connected || !shown->connectionHost)
        return std::nullopt;
    // Judged by the address of the live connection, which need not be the device's listed `host`.
    return isTailscaleAddress(*shown->connectionHost) ? "Tailscale" : "Local network";
}

// The order of the checks decides. A missing device beats everything, then the open settings page,
// then reachability, and the connection state counts just for a saved device that is online with
// no password form requested.
DeviceDetailRules::Content DeviceDetailRules::content() const
{
    const auto* shown = device();
    if (!shown)
        return Content::none;
    if (page_ == Page::browserSettings)
        return Content::browserSettings;
    const bool signingIn = signIn_.loading();
    switch (shown->reachability) {
    case DeviceReachability::unverified:
        return Content::progress;
    case DeviceReachability::online:
        // An unsaved device never gets past this case: `onboarded` false gives the setup prompt,
        // true or unknown gives the sign-in.
        if (!shown->saved)
            return shown->onboarded == false ? Content::setupPrompt : Content::signIn;
        break;
    case DeviceReachability::offline:
        // A saved device whose offline "Connect" was pressed passes this check and reaches the
        // sign-in below.
        if (!shown->saved || !showPasswordForm_)
            return Content::offline;
        break;
    }
    if (showPasswordForm_)
        return Content::signIn;
    switch (shown->connection) {
    case ConnectionState::notAuthenticated:
        return Content::signedOutButtons;
    case ConnectionState::connecting:
        // While the sign-in is loading, its section stays in place instead of giving way to the
        // overview.
        return signingIn ? Content::signIn : Content::signedInOverview;
    case ConnectionState::expired:
        return Content::signIn;
    case ConnectionState::connected:
    case ConnectionState::disconnecting:
        return Content::signedInOverview;
    }
    return Content::signedInOverview;
}

std::string DeviceDetailRules::focusTarget() const
{
    switch (content()) {
    case Content::browserSettings:
        return "httpsSwitch";
    case Content::signIn:
        switch (signIn_.section()) {
        case AccountSignIn::Section::form:
            return "password";
        case AccountSignIn::Section::error:
            return "tryAgain";
        case AccountSignIn::Section::progress:
            return "signInProgress";
        case AccountSignIn::Section::nothing:
            // With an empty section there is no control to name, so the focus goes to Back.
            break;
        }
        return "back";
    case Content::signedOutButtons:
        return "connect";
    case Content::offline:
        return offersOfflineConnect() ? "connect" : "back";
    case Content::signedInOverview:
        return "browserSettings";
    case Content::progress:
        return "back";
    case Content::setupPrompt:
    case Content::none:
        break;
    }
    return {};
}

std::string DeviceDetailRules::signInLabel() const
{
    const auto* shown = device();
    if (!shown || content() != Content::signIn)
        return {};
    // Tested before the connection state, so an unsaved device gets this prompt even if its
    // connection reads as expired.
    if (!shown->saved)
        return "Enter your tovrinOS password to connect:";
    if (shown->connection == ConnectionState::expired)
        return "Your login session has expired. Enter your password to reconnect:";
    return "Enter your password to connect:";
}

bool DeviceDetailRules::offersOfflineConnect() const
{
    const auto* shown = device();
    // `shown` needs no null check of its own: content() is `none` without a device, so the first
    // comparison already fails. Once "Connect" has raised the form, content() is `signIn` and the
    // offer ends.
    return content() == Content::offline && shown->saved && shown->connection == ConnectionState::notAuthenticated;
}

bool DeviceDetailRules::isFileSharingEnabled() const
{
    return bridge_.snapshot().answersFor(deviceId_).isFileSharingEnabled;
}

std::string DeviceDetailRules::backLabel() const
{
    return page_ == Page::browserSettings ? "Back" : "All devices";
}

// Once "Connect" has opened the password form, the signed-out buttons are gone and the footer
// offers the actions again.
bool DeviceDetailRules::showsDeviceActions() const
{
    const auto* shown = device();
    if (!shown || page_ != Page::overview || !shown->saved)
        return false;
    // A signed-out device that is online offers the same in its own buttons.
    return !(shown->reachability == DeviceReachability::online
             && shown->connection == ConnectionState::notAuthenticated && !showPasswordForm_);
}

DeviceDetailRules::FooterConnection DeviceDetailRules::footerConnection() const
{
    const auto* shown = device();
    if (!shown)
        return FooterConnection::none;
    switch (shown->connection) {
    case ConnectionState::connected:
        return FooterConnection::disconnect;
    case ConnectionState::disconnecting:
        return FooterConnection::disconnecting;
    // Signed-out, connecting and expired devices have no connection to end.
    default:
        return FooterConnection::none;
    }
}

void DeviceDetailRules::goBack()
{
    // Leaving the settings stays within this page and does not touch a running sign-in. Only the
    // step from the overview cancels it and leaves.
    if (page_ == Page::browserSettings) {
        page_ = Page::overview;
        changed();
        return;
    }
    signIn_.cancelSignIn();
    onBack_();
}

void DeviceDetailRules::disconnectDevice()
{
    actionError_.reset();
    // The work takes the calls and a copy of the id instead of `this`, since it runs on the state
    // thread and may outlast the page. The completion does use `this`. Success needs no step here,
    // as the page follows the snapshot.
    bridge_.run(
        &receiver_,
        [calls = &calls_, deviceId = deviceId_](std::shared_ptr<AppState> state) {
            return disconnectOnState(std::move(state), calls, deviceId);
        },
        [this](std::exception_ptr failure) {
            if (failure) {
                actionError_ = localizedDescription(failure);
                changed();
            }
        });
    // Takes the previous error off the page at once, without waiting for the result.
    changed();
}

void DeviceDetailRules::forgetDevice()
{
    signIn_.cancelSignIn();
    actionError_.reset();
    bridge_.run(
        &receiver_,
        [calls = &calls_, deviceId = deviceId_](std::shared_ptr<AppState> state) {
            return forgetOnState(std::move(state), calls, deviceId);
        },
        [this](std::exception_ptr failure) {
            if (!failure) {
                // Return straight after this, because the object may be gone. The snapshot that
                // dropped the device may already have called onBack_ through update().
                onBack_();
                return;
            }
            actionError_ = localizedDescription(failure);
            changed();
        });
    changed();
}

// Only a completed sign-in lowers this flag again, so the form survives new snapshots and a visit
// to the browser settings.
void DeviceDetailRules::connect()
{
    showPasswordForm_ = true;
    changed();
}

void DeviceDetailRules::connectWhileOffline()
{
    showPasswordForm_ = true;
    // update() does not load for an offline device, so the load is started here. The flag is set
    // first, so that a change reported by the load already finds the sign-in as the content. If
    // the device then comes online, its context differs and update() starts the load afresh.
    signIn_.loadAccounts();
    changed();
}

void DeviceDetailRules::openBrowserSettings()
{
    page_ = Page::browserSettings;
    changed();
}

// Every change of a flag or of the snapshot has to end here: the form's visibility and label are
// derived from content(), and the owner must not read the sign-in before both are up to date.
void DeviceDetailRules::changed()
{
    signIn_.setFormShown(content() == Content::signIn);
    signIn_.setLabel(signInLabel());
    changed_();
}

}
