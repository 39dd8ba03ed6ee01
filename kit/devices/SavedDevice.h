#pragma once

#include "core/JsonForward.h"
#include "kit/devices/BrowserConnectionPreference.h"
#include "kit/devices/SavedAccountProfile.h"
#include "kit/devices/TovrindTarget.h"

#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace tovrin {

class IdentifiedDevice;

// What the system remembers of a device the user has connected to, as stored in the
// saved-device file under the device's id.
struct SavedDevice {
    std::string id;
    std::string name;
    // The host under which the device was found or last identified.
    std::string host;
    // Further host names and addresses under which the device can be reached.
    std::vector<std::string> addresses;
    std::optional<std::string> model;
    // The account that signed in last: its display name and wallpaper.
    std::optional<std::string> userName;
    std::optional<std::string> wallpaperId;
    std::optional<std::map<std::string, SavedAccountProfile>> accountProfiles;
    std::optional<std::string> lastAccountId;
    std::optional<BrowserConnectionPreference> browserConnection;
    // The device's "Always Use HTTPS Locally" setting.
    std::optional<bool> dashboardUsesHTTPS;
    std::optional<bool> suppressHTTPSRequiredAppWarning;

    // `host`, then `addresses`, without empty entries or repetitions that differ only in letter
    // case: the hosts every operation on the device tries.
    std::vector<std::string> connectionHosts() const;
    // The device under its id with connectionHosts(), for every operation on it.
    Tovrind::Target nativeTarget() const;

    std::optional<SavedAccountProfile> accountProfile(std::string_view accountId) const;

    // The first Tailscale address among `addresses`, else `host` when it is one; else nothing.
    std::optional<std::string> photoBackupHost() const;

    // The user name, "’s " and the model (or the name) when a user name is known; else the model
    // or the name.
    std::string displayName() const;

    // Takes over a new identification of this device (same id only): its host, name and model,
    // and its addresses in place of the old ".local" names; other addresses and the account
    // fields stay.
    void mergeVerifiedDiscovery(const IdentifiedDevice& identified);
    // Adds hosts the device answered under, after the ones already known.
    void rememberConnectionCandidates(const std::vector<std::string>& hosts);
    // The device's addresses become exactly `hosts`, cleaned by the host-list rule.
    void replaceAvailableAddresses(const std::vector<std::string>& hosts);
    // Records an account that signed in (or whose details were refreshed) as the last one.
    void saveAccountProfile(const std::string& accountId, const std::string& name, const std::string& wallpaperId,
                            const std::optional<std::string>& wallpaperBrandColorHsl, const std::string& role);

    // The address rules, under the names the saved devices' users know them by.
    static bool isTailscaleAddress(std::string_view text);
    static bool isIPv4Address(std::string_view text);
    static bool isBonjourHostname(std::string_view text);
    static bool isValidLocalEndpointHost(std::string_view text);

    static SavedDevice fromJson(const json::Json& object);
    json::Json toJson() const;

    friend bool operator==(const SavedDevice&, const SavedDevice&) = default;
};

}
