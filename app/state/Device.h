#pragma once

#include "app/state/ShareList.h"

#include <optional>
#include <string>
#include <vector>

namespace tovrin {

enum class DeviceReachability { unverified, online, offline };

enum class ConnectionState { notAuthenticated, connecting, connected, disconnecting, expired };

// One device as the popup shows it, identified by its id. The device list is assigned anew only
// when it differs by ==, which compares every field in order: an absent `onboarded` is not false.
struct Device {
    std::string id;
    std::string name;
    std::string host;
    std::optional<std::string> connectionHost;  // the working host last confirmed
    std::vector<std::string> addresses;
    std::optional<std::string> model;
    std::optional<std::string> userName;
    DeviceReachability reachability = DeviceReachability::unverified;
    bool saved = false;
    ConnectionState connection = ConnectionState::notAuthenticated;
    ShareList shares;
    std::optional<bool> onboarded;  // from the device's identity record
    bool dashboardUsesHTTPS = false;

    // The title of the device's card, by the rule the saved devices are titled by.
    std::string displayName() const;

    friend bool operator==(const Device&, const Device&) = default;
};

}
