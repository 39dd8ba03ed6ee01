/*
 * Keeps one device's HTTPS preference for its browser settings, and asks for confirmation before
 * turning it on. Writes go through the bridge to AppState, and after construction usesHTTPS_
 * changes only when update() finds a new value in a snapshot. changed_ is called only when one of
 * the two flags really changes.
 */
#include "app/interface/BrowserSettingsModel.h"

#include "app/state/AppState.h"

#include <algorithm>
#include <utility>

#include <QObject>

namespace tovrin::interface {

namespace {

// A device missing from the snapshot counts as not using HTTPS.
bool storedPreference(const StateSnapshot& snapshot, const std::string& deviceId)
{
    const auto found = std::ranges::find(snapshot.devices, deviceId, &Device::id);
    return found != snapshot.devices.end() && found->dashboardUsesHTTPS;
}

// Takes its arguments by value so that the coroutine frame owns them; the captures of a coroutine
// lambda would instead die with the lambda.
asio::awaitable<void> storePreference(std::shared_ptr<AppState> state, bool value, std::string deviceId)
{
    state->setDashboardUsesHTTPS(value, deviceId);
    co_return;
}

}

// The preference is looked up by the member deviceId_, since the parameter has been moved from, so
// deviceId_ must be initialised first.
BrowserSettingsModel::BrowserSettingsModel(StateBridge& bridge, std::string deviceId, std::function<void()> changed)
    : bridge_(bridge), deviceId_(std::move(deviceId)), changed_(std::move(changed)),
      receiver_(std::make_unique<QObject>()), usesHTTPS_(storedPreference(bridge.snapshot(), deviceId_))
{
}

BrowserSettingsModel::~BrowserSettingsModel() = default;

void BrowserSettingsModel::update(const StateSnapshot& snapshot)
{
    const bool stored = storedPreference(snapshot, deviceId_);
    if (stored == usesHTTPS_)
        return;
    usesHTTPS_ = stored;
    changed_();
}

void BrowserSettingsModel::setHTTPSPreference(bool value)
{
    // Turning on only opens the confirmation: confirmHTTPS() then closes it and stores true, while
    // dismissConfirmation() closes it and stores nothing.
    if (value)
        setConfirming(true);
    else
        store(false);
}

void BrowserSettingsModel::confirmHTTPS()
{
    setConfirming(false);
    store(true);
}

void BrowserSettingsModel::dismissConfirmation()
{
    setConfirming(false);
}

void BrowserSettingsModel::store(bool value)
{
    // A failed save shows as the state's storage issue, so the outcome needs no answer here.
    bridge_.run(
        receiver_.get(), [value, deviceId = deviceId_](std::shared_ptr<AppState> state) {
            return storePreference(std::move(state), value, deviceId);
        },
        [](std::exception_ptr) {});
}

void BrowserSettingsModel::setConfirming(bool confirming)
{
    if (confirming == confirmingHTTPS_)
        return;
    confirmingHTTPS_ = confirming;
    changed_();
}

}
