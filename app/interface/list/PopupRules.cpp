/*
 * Keeps the panel's navigation in a few fields and works out the screen and the alert from them
 * and the bridge's current snapshot on each call. User actions change the fields and the focus
 * target. The saved devices are watched only once appeared() has taken their first list; from then
 * on snapshotChanged() compares it with the new one. Leaving a device and dismissing an alert also
 * run a coroutine on the state, whose outcome is ignored.
 */
#include "app/interface/list/PopupRules.h"

#include "app/state/AppState.h"

#include <algorithm>

namespace tovrin::interface {

namespace {

asio::awaitable<void> removeManualDevice(std::shared_ptr<AppState> state, std::string deviceId)
{
    state->removeManualDevice(deviceId);
    co_return;
}

// The state thread may have met another issue since the alert was shown; that one must stay.
asio::awaitable<void> clearStorageIssue(std::shared_ptr<AppState> state, Config::StorageIssue shown)
{
    if (state->configStorageIssue.get() == shown)
        state->configStorageIssue.set(std::nullopt);
    co_return;
}

void ignoreOutcome(std::exception_ptr) {}

}

std::vector<Device> visibleDevices(const StateSnapshot& snapshot)
{
    std::vector<Device> visible;
    for (const auto& device : snapshot.devices) {
        // A saved device passes even when offline, an unsaved one only when online. One that the
        // snapshot says can be removed as a manual device is left out either way.
        if ((device.saved || device.reachability == DeviceReachability::online) &&
            !snapshot.answersFor(device.id).canRemoveManualDevice)
            visible.push_back(device);
    }
    return visible;
}

std::vector<std::string> visibleSavedDeviceIds(const StateSnapshot& snapshot)
{
    std::vector<std::string> ids;
    for (const auto& device : visibleDevices(snapshot)) {
        if (device.saved)
            ids.push_back(device.id);
    }
    return ids;
}

PopupRules::PopupRules(StateBridge& bridge, QObject& receiver) : bridge_(bridge), receiver_(receiver) {}

void PopupRules::appeared()
{
    // A stored list, even an empty one, marks the panel as having appeared.
    if (seenSavedIds_)
        return;
    seenSavedIds_ = visibleSavedDeviceIds(bridge_.snapshot());
    selectSingleSavedDevice();
}

void PopupRules::snapshotChanged()
{
    const auto& snapshot = bridge_.snapshot();
    // A dismissal lasts only while the snapshot holds that same issue. Once it is gone or
    // replaced, the dismissal is forgotten, so the same issue is shown if it comes back.
    if (snapshot.configStorageIssue != dismissedIssue_)
        dismissedIssue_.reset();
    if (!seenSavedIds_)
        return;
    // A list compared as a whole: one saved device replaced by another is a change too.
    auto savedIds = visibleSavedDeviceIds(snapshot);
    if (savedIds == *seenSavedIds_)
        return;
    seenSavedIds_ = std::move(savedIds);
    selectSingleSavedDevice();
}

void PopupRules::selectSingleSavedDevice()
{
    // Opens a device by itself at most once, and never over a selection already made. With two
    // saved devices nothing opens, but a later snapshot with just one of them still can.
    if (autoSelected_ || selectedId_ || seenSavedIds_->size() != 1)
        return;
    autoSelected_ = true;
    selectedId_ = seenSavedIds_->front();
    focusTarget_.clear();
}

PopupRules::Screen PopupRules::screen() const
{
    if (selectedId_) {
        const auto& devices = bridge_.snapshot().devices;
        // A selected device missing from the snapshot gives way to another screen, yet its id
        // stays, so the detail screen returns with the device. All devices are searched, not just
        // the visible ones, since a device without a card can be open too.
        if (std::ranges::any_of(devices, [&](const Device& device) { return device.id == *selectedId_; }))
            return Screen::detail;
    }
    return showingAddressConnection_ ? Screen::address : Screen::list;
}

std::optional<PopupRules::Alert> PopupRules::alert() const
{
    const auto& issue = bridge_.snapshot().configStorageIssue;
    // Comparing with the dismissed issue hides the alert at once, before the state has cleared it.
    if (!issue || issue == dismissedIssue_)
        return std::nullopt;
    return Alert{std::string(issue->title()), std::string(issue->errorDescription())};
}

void PopupRules::select(const std::string& deviceId)
{
    selectedId_ = deviceId;
    focusTarget_.clear();
}

void PopupRules::showAddressConnection()
{
    showingAddressConnection_ = true;
    focusTarget_.clear();
}

void PopupRules::selectFromAddress(const std::string& deviceId)
{
    showingAddressConnection_ = false;
    selectedId_ = deviceId;
    focusTarget_.clear();
}

void PopupRules::leaveAddressConnection()
{
    showingAddressConnection_ = false;
    focusTarget_ = "connectByAddress";
}

void PopupRules::leaveDetail()
{
    // The selection is emptied first, so a second call finds none and starts no second job.
    auto deviceId = std::exchange(selectedId_, std::nullopt);
    if (!deviceId)
        return;
    // A device without a card (one reached by its address) leaves the list to its first control.
    focusTarget_ = "device:" + *deviceId;
    bridge_.run(
        &receiver_, [deviceId = *deviceId](std::shared_ptr<AppState> state) { return removeManualDevice(std::move(state), deviceId); },
        ignoreOutcome);
}

void PopupRules::dismissAlert()
{
    const auto& issue = bridge_.snapshot().configStorageIssue;
    if (!issue || issue == dismissedIssue_)
        return;
    dismissedIssue_ = issue;
    // The job carries a copy of the issue shown, because the snapshot may have moved on by the
    // time it runs.
    bridge_.run(
        &receiver_, [shown = *issue](std::shared_ptr<AppState> state) { return clearStorageIssue(std::move(state), shown); },
        ignoreOutcome);
}

}
