/*
 * Gathers what the interface shows from the live state into one value. The general fields are
 * taken first; then each listed device gets its own answers, stored under its id, so a reader can
 * look them up without asking the state again.
 */
#include "app/interface/SnapshotOfState.h"

#include "app/state/AppState.h"

namespace tovrin::interface {

namespace {

// The signed-in account's own answer when the state has read it; before that the owner's
// account ("0") is taken to share files, any other account not.
bool isFileSharingEnabled(const AppState& state, const std::string& deviceId)
{
    // A stored answer wins even when it says sharing is off; the guess from the account below is
    // used only without one.
    if (const auto access = state.sambaAccess->find(deviceId); access != state.sambaAccess->end())
        return access->second.enabled;
    const auto session = state.sessions->find(deviceId);
    // Without a session there is no account to judge by, so the answer is false.
    return session != state.sessions->end() && session->second.accountId == "0";
}

// Empty both for a device with no saved entry and for one whose entry names no last account.
std::optional<std::string> lastAccountId(const AppState& state, const std::string& deviceId)
{
    const auto& saved = state.config->savedDevices();
    const auto found = saved.find(deviceId);
    return found == saved.end() ? std::nullopt : found->second.lastAccountId;
}

}

StateSnapshot snapshotOf(const AppState& state)
{
    StateSnapshot snapshot{
        .devices = *state.devices,
        .updateRequiredDevices = *state.updateRequiredDevices,
        .configStorageIssue = *state.configStorageIssue,
        .initialDiscoveryInProgress = *state.initialDiscoveryInProgress,
        .scanning = *state.scanning,
        .isBusy = state.isBusy(),
        .allSavedDevicesDisconnected = state.allSavedDevicesDisconnected(),
        .answers = {},
    };
    // Runs over the snapshot's own list, which must therefore be filled first, so that the answers
    // match the devices it carries.
    for (const auto& device : snapshot.devices) {
        snapshot.answers.emplace(device.id, StateSnapshot::DeviceAnswers{
                                                .canRemoveManualDevice = state.canRemoveManualDevice(device.id),
                                                .isFileSharingEnabled = isFileSharingEnabled(state, device.id),
                                                .hasShareList = state.deviceShares->contains(device.id),
                                                .target = state.target(device.id),
                                                .lastAccountId = lastAccountId(state, device.id),
                                            });
    }
    return snapshot;
}

}
