#pragma once

#include "app/interface/bridge/StateBridge.h"
#include "app/interface/signin/AccountSignIn.h"
#include "app/state/Device.h"

#include <QObject>

#include <functional>
#include <optional>
#include <string>

namespace tovrin::interface {

class DeviceDetailCalls;

// What the account load of the page depends on: it starts again whenever this changes.
struct AccountLoadContext {
    std::string host;
    bool online = false;
    std::optional<bool> onboarded;
    friend bool operator==(const AccountLoadContext&, const AccountLoadContext&) = default;
};

// The page of one device: its header, what stands under the divider, the footer with the way back
// and the device actions, and the screen's account load and sign-in.
class DeviceDetailRules {
public:
    enum class Page { overview, browserSettings };
    enum class Content { none, browserSettings, progress, signIn, signedOutButtons, setupPrompt, offline, signedInOverview };
    // What the footer offers before "Forget Device".
    enum class FooterConnection { none, disconnect, disconnecting };

    // `onBack` leaves the page and may destroy this model; it is always the last thing a call does.
    // `changed` is told after every change of what the page shows.
    DeviceDetailRules(StateBridge& bridge, DeviceDetailCalls& calls, std::string deviceId,
                      std::function<void()> onBack, std::function<void()> changed);
    DeviceDetailRules(const DeviceDetailRules&) = delete;
    DeviceDetailRules& operator=(const DeviceDetailRules&) = delete;

    // The page came on screen: starts the account load. Without its device the page leaves.
    void appear();
    // The bridge's snapshot changed: the account load restarts when its context did.
    void snapshotChanged();

    const std::string& deviceId() const { return deviceId_; }
    // The first listed device with exactly this id.
    const Device* device() const;

    // Header.
    struct IconSize {
        int width;
        int height;
        friend bool operator==(const IconSize&, const IconSize&) = default;
    };
    IconSize iconSize() const;
    // The title in white, then its tail in grey (empty without a user name).
    std::string titleLead() const;
    std::string titleTail() const;
    // How a connected device is reached: "Tailscale" or "Local network".
    std::optional<std::string> statusSecondaryLabel() const;

    // Content.
    Page page() const { return page_; }
    Content content() const;
    // The sign-in section's prompt for the current content.
    std::string signInLabel() const;
    // The offline view offers "Connect" to a saved, signed-out device.
    bool offersOfflineConnect() const;
    bool showPasswordForm() const { return showPasswordForm_; }
    // The signed-in overview holds the shared-folders section only for an account that may share files.
    bool isFileSharingEnabled() const;
    AccountSignIn& signIn() { return signIn_; }
    const AccountSignIn& signIn() const { return signIn_; }

    // The control that takes the focus when the page's content changes or its focused control
    // goes: the one the content exists for, or on the overview the gear that opens (and Back
    // returns from) the browser settings; while the accounts load, the progress that stands where
    // Connect or "Try again" stood. The page's first control where none is named (empty).
    std::string focusTarget() const;

    // Footer.
    std::string backLabel() const;
    bool showsDeviceActions() const;
    FooterConnection footerConnection() const;
    const std::optional<std::string>& actionError() const { return actionError_; }

    // Actions.
    void goBack();
    void disconnectDevice();
    void forgetDevice();
    // The signed-out "Connect": shows the sign-in; the account load brings the accounts.
    void connect();
    // The offline "Connect": shows the sign-in and loads the accounts though the device is offline.
    void connectWhileOffline();
    void openBrowserSettings();

private:
    std::optional<AccountLoadContext> loadContext() const;
    void update();
    void changed();

    StateBridge& bridge_;
    DeviceDetailCalls& calls_;
    std::string deviceId_;
    std::function<void()> onBack_;
    std::function<void()> changed_;
    QObject receiver_;

    bool appeared_ = false;
    std::optional<AccountLoadContext> loadKey_;
    std::optional<std::string> actionError_;
    bool showPasswordForm_ = false;
    Page page_ = Page::overview;
    AccountSignIn signIn_;
};

}
