#pragma once

#include "app/interface/detail/DeviceDetailRules.h"
#include "app/state/Device.h"
#include "kit/api/records/Account.h"
#include "tests/app/interface/bridge/DeviceFixtures.h"
#include "tests/app/interface/detail/DetailBridge.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <optional>
#include <stdexcept>
#include <string>
#include <vector>

namespace tovrin::interface::testing {

// The page's device: "d1", a set-up device unless a test says otherwise.
inline Device detailDevice(DeviceReachability reachability, bool saved, ConnectionState connection,
                           std::optional<bool> onboarded = true)
{
    return device("d1", saved, reachability, connection, onboarded);
}

inline Tovrind::Account account(std::string userId, std::string name, std::optional<std::string> avatarUrl = {})
{
    return {.userId = std::move(userId), .name = std::move(name), .wallpaper = {}, .avatarUrl = std::move(avatarUrl)};
}

// Shows `device` as the only listed device, reachable through its host.
inline void list(DetailBridge& bridge, ScriptedDetailCalls& calls, const Device& device)
{
    bridge.state.devices = {device};
    const Tovrind::Target target(device.id, {device.host});
    bridge.state.answers[device.id].target = target;
    calls.targets.insert_or_assign(device.id, target);
}

// The sign-in's password form, which a test expects to be shown.
inline PasswordFormRules& shownForm(AccountSignIn& signIn)
{
    auto* form = signIn.form();
    if (!form)
        throw std::logic_error("no password form");
    return *form;
}

// One device page over the scripted calls; the device lists one owner account unless a test says.
class DetailTest : public ::testing::Test {
protected:
    DetailTest() { calls.accounts = {account("0", "Owner")}; }

    DeviceDetailRules& open(const Device& device)
    {
        list(bridge, calls, device);
        model.emplace(bridge, calls, device.id, [this] { ++backs; }, [] {});
        model->appear();
        bridge.settle();
        return *model;
    }
    // The state lists the device anew.
    void relist(const Device& device)
    {
        list(bridge, calls, device);
        model->snapshotChanged();
        bridge.settle();
    }
    AccountSignIn& signIn() { return model->signIn(); }
    PasswordFormRules& form() { return shownForm(signIn()); }
    // Types the password and presses Return.
    void submit(const std::string& password)
    {
        form().setPassword(password);
        form().submit();
        bridge.settle();
    }
    std::size_t count(const std::string& line) const { return static_cast<std::size_t>(std::ranges::count(calls.log, line)); }

    DetailBridge bridge;
    ScriptedDetailCalls calls;
    std::optional<DeviceDetailRules> model;
    int backs = 0;
};

inline const Device onlineNew = detailDevice(DeviceReachability::online, false, ConnectionState::notAuthenticated);
inline const Device onlineSignedOut = detailDevice(DeviceReachability::online, true, ConnectionState::notAuthenticated);
inline const Device onlineConnected = detailDevice(DeviceReachability::online, true, ConnectionState::connected);

}
