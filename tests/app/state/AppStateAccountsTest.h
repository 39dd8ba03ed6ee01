#pragma once

#include "kit/api/records/Account.h"
#include "kit/api/requests/Error.h"
#include "app/state/Mounter.h"
#include "core/Json.h"
#include "platform/netfs/SystemFileSystem.h"
#include "tests/app/state/AppStateTest.h"
#include "tests/support/MultiHostDevice.h"
#include "tests/support/ScriptedFileSystem.h"
#include "tests/support/SimulatedAccounts.h"

#include <optional>
#include <string>
#include <vector>

namespace tovrin::testing {

// A state with one device at 192.168.1.40 whose authority is pinned, with the accounts "7" (Ada,
// password "secret") and "8" (Bo, "hunter2"). Signed in, it answers user.get for the token's
// account (role "admin", file sharing on) and system.getIpAddresses with its one address. Its
// shares mount on a scripted file system that behaves like gvfs.
class AppStateAccountsTest : public AppStateTest {
protected:
    AppStateAccountsTest()
    {
        platform::netfs::replaceSystemFileSystem(fileSystem);
        fileSystem->mountLikeGvfs();
        accounts.add({"7", "Ada", "secret"});
        accounts.add({"8", "Bo", "hunter2"});
        // The device's thread answers until the device is gone: the handlers use nothing of the fixture.
        accounts.onAccountRequest("user.get", [](const std::string& id) {
            return DeviceReply::result(json::Json{{"userId", id},
                                                  {"name", id == "8" ? "Bo" : "Ada"},
                                                  {"role", "admin"},
                                                  {"homePath", "/home/" + id},
                                                  {"sambaEnabled", true},
                                                  {"sambaUsername", "smb-" + id},
                                                  {"wallpaper", {{"id", "dunes"}, {"brandColorHsl", "30 50% 50%"}}}}
                                           .dump());
        });
        accounts.onAuthenticated("system.getIpAddresses",
                                 [](const ReceivedRequest&) { return DeviceReply::result(R"(["192.168.1.40"])"); });
        tovrin.pin();
    }
    ~AppStateAccountsTest() override
    {
        stop();
        platform::netfs::replaceSystemFileSystem(nullptr);
    }

    // Mounts one of the device's shares, as an earlier login left it; answers its folder.
    std::string mountShare(const std::string& sharename)
    {
        return runToEnd(loop, Mounter::mount(host, sharename, "smb-7", "password", false, true));
    }

    // The device as the saved-device file holds it before any sign-in.
    SavedDevice saved() const { return savedDevice(tovrin.deviceId, "Tovrin", host); }

    void startSaved()
    {
        save({saved()});
        start();
    }

    static Tovrind::Account account(const std::string& userId)
    {
        return {.userId = userId, .name = userId == "8" ? "Bo" : "Ada", .wallpaper = {"default", "0 0% 50%"}};
    }

    asio::awaitable<void> signIn(const std::string& userId, const std::string& password,
                                 std::optional<std::string> code = std::nullopt)
    {
        return state->signIn(tovrin.deviceId, account(userId), password, std::move(code));
    }

    // The text of the error the sign-in ends with; empty when it succeeds, once the share
    // synchronisation that it started has ended (a sign-in after it would wait for that run).
    std::string signInFailure(const std::string& userId, const std::string& password,
                              std::optional<std::string> code = std::nullopt)
    {
        try {
            runToEnd(loop, signIn(userId, password, std::move(code)));
        } catch (const Tovrind::Error& error) {
            return error.message();
        } catch (const std::exception& error) {
            return error.what();
        }
        EXPECT_TRUE(runUntil(loop, [&] { return !state->mountsInProgress->contains(tovrin.deviceId); }));
        return {};
    }

    std::optional<Tovrind::Session> stored() { return runOnOwnLoop(Keychain::readSession(tovrin.deviceId)).session(); }

    std::optional<SavedDevice> savedRecord() const
    {
        const auto found = state->config->savedDevices().find(tovrin.deviceId);
        if (found == state->config->savedDevices().end())
            return std::nullopt;
        return found->second;
    }

    std::vector<ReceivedRequest> requestsFor(const std::string& procedure) const
    {
        std::vector<ReceivedRequest> matching;
        for (auto& request : device.received())
            if (request.target == "/trpc/" + procedure)
                matching.push_back(request);
        return matching;
    }

    ConnectionState connection() const { return state->connectionState(tovrin.deviceId); }

    const std::string host = "192.168.1.40";
    MultiHostDevice tovrin{{host}};
    SimulatedDevice& device = tovrin.host(host);
    SimulatedAccounts accounts{device};
    std::shared_ptr<ScriptedFileSystem> fileSystem = std::make_shared<ScriptedFileSystem>();
};

}
