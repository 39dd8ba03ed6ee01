#pragma once

#include "app/interface/bridge/AppStateModel.h"
#include "app/interface/bridge/ViewContext.h"
#include "app/interface/shell/PopupPanel.h"
#include "bench/app/state/BenchState.h"
#include "bench/app/state/LoopbackShares.h"
#include "tests/support/LoopbackSharingDevice.h"

#include <chrono>
#include <functional>
#include <string>
#include <vector>

namespace tovrin::bench {

// The application's panel and its state on a thread of their own, as the application makes
// them, with the saved device at 127.0.0.1 whose shares the loopback smbd serves; its
// files.shares lists `shares`.
class SigningInPanel {
public:
    explicit SigningInPanel(const LoopbackShares& shared,
                            const std::vector<std::string>& shares = LoopbackShares::shares);
    ~SigningInPanel();

    // Shows the panel on the device's page, once it offers Connect.
    void showPage();
    // From Return on the password in the panel to the first share mounted: the device's page is
    // opened, Connect pressed and the password typed beforehand.
    Seconds returnToFirstMounted();
    // Asks the state itself to sign in, as the page's Connect would.
    void signInThroughState();
    // From the state's own sign-in, asked of it with the panel hidden, to the first share mounted.
    Seconds signInToFirstMounted();
    // Waits until every share is mounted.
    void untilEveryShareMounted();
    // Disconnects through the state, untimed, until every share is unmounted; the mounts not yet
    // tried are not.
    void disconnect(platform::netfs::NetworkFileSystem& fileSystem);

    interface::PopupPanel& panel() { return panel_; }
    testing::LoopbackSharingDevice& device() { return device_; }

private:
    const std::string& id() const { return device_.device.deviceId; }
    const Device* listed() const;
    template <typename T>
    T* find(const char* objectName) const;
    Seconds untilFirstMounted(std::chrono::steady_clock::time_point started);

    std::vector<std::string> shares_;
    BenchState bench_;
    testing::LoopbackSharingDevice device_;
    interface::AppStateModel model_;
    interface::ViewContext context_;
    interface::PopupPanel panel_;
};

}
