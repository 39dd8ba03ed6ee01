#pragma once

#include "app/state/Device.h"
#include "kit/api/records/UpdateRequiredDevice.h"
#include "kit/devices/Config.h"
#include "kit/devices/TovrindTarget.h"

#include <map>
#include <optional>
#include <string>
#include <vector>

namespace tovrin::interface {

// What the views read of AppState, copied on the state thread after a change and handed to the
// GUI thread whole; views never reach into AppState itself.
struct StateSnapshot {
    // The answers views ask of the state about one device.
    struct DeviceAnswers {
        bool canRemoveManualDevice = false;
        bool isFileSharingEnabled = false;
        bool hasShareList = false;  // the state holds a share list for the device, even an empty one
        std::optional<Tovrind::Target> target;
        std::optional<std::string> lastAccountId;
        friend bool operator==(const DeviceAnswers&, const DeviceAnswers&) = default;
    };

    std::vector<Device> devices;
    std::vector<Tovrind::UpdateRequiredDevice> updateRequiredDevices;
    std::optional<Config::StorageIssue> configStorageIssue;
    bool initialDiscoveryInProgress = true;
    bool scanning = false;
    bool isBusy = false;
    bool allSavedDevicesDisconnected = false;
    std::map<std::string, DeviceAnswers> answers;  // by device id, one for each of `devices`

    const DeviceAnswers& answersFor(const std::string& deviceId) const
    {
        static const DeviceAnswers none;
        const auto found = answers.find(deviceId);
        return found == answers.end() ? none : found->second;
    }

    friend bool operator==(const StateSnapshot&, const StateSnapshot&) = default;
};

}
