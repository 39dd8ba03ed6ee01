#pragma once

#include "core/Json.h"
#include "tests/app/state/MountingStateTest.h"
#include "tests/support/SimulatedAccounts.h"

#include <optional>
#include <string>
#include <vector>

namespace tovrin::testing {

// The saved device at nas.local with the account "7" (SMB user "ada"), whose share list, SMB
// password and file-sharing access the test sets.
class SharingDeviceTest : public MountingStateTest {
protected:
    SharingDeviceTest()
    {
        accounts.add({"7", "Ada", "secret"});
        save({savedDevice(id, "Tovrin", "nas.local")});
        offer({"Photos"});
    }

    static Tovrind::UserInfo userRecord(bool sambaEnabled = true, const std::string& sambaUsername = "ada")
    {
        return {.userId = "7", .name = "Ada", .role = "member", .homePath = "/home/ada",
                .sambaEnabled = sambaEnabled, .sambaUsername = sambaUsername, .wallpaper = {"w1", "210 50% 40%"}};
    }

    // The device's answers from now on: user.get, files.shares (name and path from the
    // sharename) and files.sharePassword.
    void offer(const std::vector<std::string>& sharenames, const std::string& password = "smb-secret",
               const Tovrind::UserInfo& user = userRecord())
    {
        json::Json shares = json::Json::array();
        for (const auto& sharename : sharenames)
            shares.push_back({{"name", sharename}, {"path", "/srv/" + sharename}, {"sharename", sharename}});
        const json::Json record{{"userId", user.userId}, {"name", user.name}, {"role", user.role},
                                {"homePath", user.homePath}, {"sambaEnabled", user.sambaEnabled},
                                {"sambaUsername", user.sambaUsername},
                                {"wallpaper", {{"id", user.wallpaper.id}, {"brandColorHsl", user.wallpaper.brandColorHsl}}}};
        answer("user.get", record.dump());
        answer("files.shares", shares.dump());
        answer("files.sharePassword", json::Json(password).dump());
    }

    void answer(const std::string& procedure, const std::string& result)
    {
        accounts.onAuthenticated(procedure, [result](const ReceivedRequest&) { return DeviceReply::result(result); });
    }

    // A login of "7" stored in the Keychain and, once the state has started, in memory.
    Tovrind::Session storeSession()
    {
        auto session = accounts.signIn(id, "7", clock.millisecondsSince1970() + 3'600'000);
        runOnOwnLoop(Keychain::setSession(session, id));
        if (state)
            state->sessions.mutate([&](auto& sessions) { sessions.insert_or_assign(id, session); });
        return session;
    }

    void sync(bool background = false, std::optional<Tovrind::UserInfo> prefetched = std::nullopt)
    {
        runToEnd(loop, state->syncShares(id, background, std::move(prefetched)));
    }

    std::size_t requestsFor(const std::string& procedure) const
    {
        return std::ranges::count(device.host("nas.local").received(), "/trpc/" + procedure, &ReceivedRequest::target);
    }

    // The bodies of the requests for one procedure, in order.
    std::vector<std::string> requestsForBody(const std::string& procedure) const
    {
        std::vector<std::string> bodies;
        for (const auto& request : device.host("nas.local").received())
            if (request.target == "/trpc/" + procedure)
                bodies.push_back(request.body);
        return bodies;
    }

    SimulatedAccounts accounts{device.host("nas.local")};
};

}
