/*
 * Shows and changes whether a device's dashboard uses HTTPS. Turning it on waits for a
 * confirmation; turning it off is stored at once. Storing goes through the bridge to the state and
 * leaves usesHTTPS_ alone, which follows only when a later snapshot carries the new value.
 */
#include "app/interface/access/BrowserSettingsRules.h"

#include "app/state/AppState.h"

#include <algorithm>
#include <utility>

#include <QObject>

namespace tovrin::interface {

namespace {

// A device that the snapshot does not list reads as false.
bool storedPreference(const StateSnapshot& snapshot, const std::string& deviceId)
{
    const auto found = std::ranges::find(snapshot.devices, deviceId, &Device::id);
    return found != snapshot.devices.end() && found->dashboardUsesHTTPS;
}

// Takes its arguments by value, since a coroutine can outlive the caller's locals.
asio::awaitable<void> storePreference(std::shared_ptr<AppState> state, bool value, std::string deviceId)
{
    state->setDashboardUsesHTTPS(value, deviceId);
    co_return;
}

}

BrowserSettingsRules::BrowserSettingsRules(StateBridge& bridge, std::string deviceId, std::function<void()> changed)
    : bridge_(bridge), deviceId_(std::move(deviceId)), changed_(std::move(changed)),
      receiver_(std::make_unique<QObject>()), usesHTTPS_(storedPreference(bridge.snapshot(), deviceId_))
{
}

BrowserSettingsRules::~BrowserSettingsRules() = default;

void BrowserSettingsRules::update(const StateSnapshot& snapshot)
{
    const bool stored = storedPreference(snapshot, deviceId_);
    if (stored == usesHTTPS_)
        return;
    // Set before the callback, so that a reader called from it sees the new value.
    usesHTTPS_ = stored;
    changed_();
}

// Nothing is stored while the question is open, so dismissing it leaves the preference as it was.
void BrowserSettingsRules::setHTTPSPreference(bool value)
{
    if (value)
        setConfirming(true);
    else
        store(false);
}

void BrowserSettingsRules::confirmHTTPS()
{
    setConfirming(false);
    store(true);
}

void BrowserSettingsRules::dismissConfirmation()
{
    setConfirming(false);
}

void BrowserSettingsRules::store(bool value)
{
    // A failed save shows as the state's storage issue, so the outcome needs no answer here.
    bridge_.run(
        receiver_.get(), [value, deviceId = deviceId_](std::shared_ptr<AppState> state) {
            return storePreference(std::move(state), value, deviceId);
        },
        [](std::exception_ptr) {});
}

void BrowserSettingsRules::setConfirming(bool confirming)
{
    // Confirming or dismissing with no question open therefore reports no change.
    if (confirming == confirmingHTTPS_)
        return;
    confirmingHTTPS_ = confirming;
    changed_();
}

}
