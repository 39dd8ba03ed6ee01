/*
 * Scripts a device's account, share list and Samba login so that a client which signs in is led to
 * the given server. The free function puts fixed JSON replies on the accounts it gets, and the
 * class calls it for a device of its own and then pins that device's authority.
 */
#include "tests/support/LoopbackSharingDevice.h"

#include "core/Json.h"
#include "tests/support/SavedDevices.h"

namespace tovrin::testing {

void answerAsSharingDevice(SimulatedAccounts& accounts, const SambaShareServer& server,
                           const std::vector<std::string>& shares, const std::string& host)
{
    accounts.add({"7", "Ada", LoopbackSharingDevice::password});
    // Starts as an array, so that a device without shares lists [] and not null.
    json::Json listed = json::Json::array();
    // A share "music" is listed with the path "/srv/music" and with "music" as both its name and
    // its sharename.
    for (const auto& share : shares)
        listed.push_back({{"name", share}, {"path", "/srv/" + share}, {"sharename", share}});
    const auto user = json::Json{{"userId", "7"},
                                 {"name", "Ada"},
                                 {"role", "admin"},
                                 {"homePath", "/home/ada"},
                                 {"sambaEnabled", true},
                                 {"sambaUsername", server.user()},
                                 {"wallpaper", {{"id", "dunes"}, {"brandColorHsl", "30 50% 50%"}}}}
                          .dump();
    // The handler holds its own copy of the result because it runs on later requests, when this
    // function's locals are gone.
    const auto answer = [&](const std::string& procedure, std::string result) {
        accounts.onAuthenticated(procedure, [result](const ReceivedRequest&) { return DeviceReply::result(result); });
    };
    answer("user.get", user);
    answer("files.shares", listed.dump());
    answer("files.sharePassword", json::Json(server.password()).dump());
    answer("system.getIpAddresses", json::Json::array({host}).dump());
}

LoopbackSharingDevice::LoopbackSharingDevice(const SambaShareServer& server, const std::vector<std::string>& shares)
{
    answerAsSharingDevice(accounts, server, shares, host);
    device.pin();
}

SavedDevice LoopbackSharingDevice::saved() const
{
    return savedDevice(device.deviceId, "Tovrin", host);
}

Tovrind::Account LoopbackSharingDevice::account()
{
    // Has the same id, name and wallpaper as the user.get reply above; change both together.
    return {.userId = "7", .name = "Ada", .wallpaper = {"dunes", "30 50% 50%"}};
}

}
