#pragma once

#include "app/interface/bridge/StateBridge.h"
#include "app/interface/bridge/StateSnapshot.h"

#include <optional>
#include <string>
#include <vector>

class QObject;

namespace tovrin::interface {

// The devices the list may show: saved or online, and not a typed-address device of no one's.
std::vector<Device> visibleDevices(const StateSnapshot& snapshot);
// The ids of the saved ones among them, in list order.
std::vector<std::string> visibleSavedDeviceIds(const StateSnapshot& snapshot);

// Which screen fills the panel, the one-time opening of a single saved device, and the alert
// about the saved-device file. It lives as long as the panel.
class PopupRules {
public:
    enum class Screen { list, address, detail };

    struct Alert {
        std::string title;
        std::string message;
    };

    PopupRules(StateBridge& bridge, QObject& receiver);

    // The panel is on screen for the first time; later calls change nothing.
    void appeared();
    // The bridge has a new snapshot.
    void snapshotChanged();

    Screen screen() const;
    const std::optional<std::string>& selectedId() const { return selectedId_; }
    std::optional<Alert> alert() const;
    // The control of the screen that takes the focus when the screen comes: the one that opened the
    // screen just left ("device:<id>" for a device's card, "connectByAddress"), or none, which
    // leaves it to the screen itself.
    const std::string& focusTarget() const { return focusTarget_; }

    // The list's actions.
    void select(const std::string& deviceId);
    void showAddressConnection();
    // The connect-by-address screen's: it opens the device with the address screen closed, so
    // leaving the device returns to the list.
    void selectFromAddress(const std::string& deviceId);
    void leaveAddressConnection();
    // The detail screen's: forgets the selection and lets the state drop a typed-address device.
    void leaveDetail();
    // Clears the issue the alert showed, but only if the state still holds that one.
    void dismissAlert();

private:
    void selectSingleSavedDevice();

    StateBridge& bridge_;
    QObject& receiver_;
    std::optional<std::string> selectedId_;
    bool showingAddressConnection_ = false;
    bool autoSelected_ = false;
    std::optional<std::vector<std::string>> seenSavedIds_;  // none until the panel appeared
    std::optional<Config::StorageIssue> dismissedIssue_;
    std::string focusTarget_;
};

}
