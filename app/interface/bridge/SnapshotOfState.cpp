/*
 * Builds a self-contained copy of the state for the GUI thread. Plain values are copied first,
 * then the per-device answers are worked out, so that views can look them up by id without calling
 * into the state.
 */
#include "app/interface/bridge/SnapshotOfState.h"

#include "app/state/AppState.h"

namespace tovrin::interface {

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
    // Walks the copied devices, so the answers match the list in the same snapshot. Were an id to
    // occur twice, `emplace` would keep the first entry.
    for (const auto& device : snapshot.devices) {
        snapshot.answers.emplace(device.id, StateSnapshot::DeviceAnswers{
                                                .canRemoveManualDevice = state.canRemoveManualDevice(device.id),
                                                .isFileSharingEnabled = state.isFileSharingEnabled(device.id),
                                                .hasShareList = state.deviceShares->contains(device.id),
                                                .target = state.target(device.id),
                                                .lastAccountId = state.lastAccountId(device.id),
                                            });
    }
    return snapshot;
}

}
