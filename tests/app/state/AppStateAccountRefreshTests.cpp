/*
 * Runs the account refresh against a simulated device and checks what reaches the file sharing
 * access, the saved record and the device list. The refresh depends on two requests: without
 * user.get nothing is recorded, while a failed system.getIpAddresses costs only the addresses. The
 * first test goes through these outcomes on one state, so each step starts from what the step
 * before it left. The second holds back one reply to let another account sign in halfway through a
 * refresh.
 */
#include "tests/app/state/AppStateAccountsTest.h"

namespace tovrin {
namespace {

using testing::AppStateAccountsTest;
using testing::DeviceReply;
using testing::ReplyGate;
using testing::runToEnd;
using testing::runUntil;

class AppStateAccountRefreshTest : public AppStateAccountsTest {
protected:
    // A login of `userId` made on the device and stored as the device's session.
    Tovrind::Session signedIn(const std::string& userId)
    {
        // The session ends 3'600'000 milliseconds, one hour, after the test clock's present time,
        // so it is valid throughout a test that leaves the clock alone.
        const auto session = accounts.signIn(tovrin.deviceId, userId, clock.millisecondsSince1970() + 3'600'000);
        // An EXPECT rather than an ASSERT, which returns without a value and so cannot stand in a
        // function that returns a session.
        EXPECT_TRUE(runToEnd(loop, state->storeSession(session, tovrin.deviceId)));
        return session;
    }

    void refresh(const Tovrind::Session& session)
    {
        // Needs a started state that knows the device, as the target is dereferenced here; the
        // tests call startSaved first.
        runToEnd(loop, state->refreshAccountInfo(*state->target(tovrin.deviceId), session, tovrin.deviceId));
    }
};

TEST_F(AppStateAccountRefreshTest, TheRefreshRecordsWhatItCouldFetch)
{
    startSaved();
    const auto session = signedIn("7");
    const SavedAccountProfile profile{.name = "Ada", .wallpaperId = "dunes", .wallpaperBrandColorHsl = "30 50% 50%",
                                      .role = "admin"};

    // Without the user record nothing changes, and nobody is told.
    device.replyTo("user.get", {DeviceReply::error(500, "busy")});
    refresh(session);
    EXPECT_FALSE(state->sambaAccess->contains(tovrin.deviceId));
    EXPECT_EQ(savedRecord(), saved());
    EXPECT_EQ(state->configStorageIssue.get(), std::nullopt);

    // Without the addresses the profile is recorded all the same.
    accounts.onAuthenticated("user.get", [](const testing::ReceivedRequest&) {
        return DeviceReply::result(json::Json{{"userId", "7"},
                                              {"name", "Ada"},
                                              {"role", "admin"},
                                              {"homePath", "/home/ada"},
                                              {"sambaEnabled", false},
                                              {"sambaUsername", "ada"},
                                              {"wallpaper", {{"id", "dunes"}, {"brandColorHsl", "30 50% 50%"}}}}
                                       .dump());
    });
    device.replyTo("system.getIpAddresses", {DeviceReply::error(500, "busy")});
    refresh(session);
    const auto& access = state->sambaAccess->at(tovrin.deviceId);
    EXPECT_EQ(access.accountId, "7");
    EXPECT_FALSE(access.enabled);
    EXPECT_EQ(access.username, "ada");
    EXPECT_EQ(access.homePath, "/home/ada");
    ASSERT_TRUE(savedRecord());
    EXPECT_EQ(savedRecord()->accountProfile("7"), profile);
    EXPECT_EQ(savedRecord()->lastAccountId, "7");
    EXPECT_EQ(savedRecord()->userName, "Ada");
    EXPECT_TRUE(savedRecord()->addresses.empty());
    EXPECT_EQ(state->devices->front().userName, "Ada");

    // An address in two spellings is saved once.
    accounts.onAuthenticated("system.getIpAddresses", [](const testing::ReceivedRequest&) {
        return DeviceReply::result(R"(["192.168.1.40","Tovrin.local","tovrin.LOCAL"])");
    });
    refresh(session);
    // The last two answers differ only in case. The first spelling stays, and the order is that of
    // the device's answer.
    EXPECT_EQ(savedRecord()->addresses, (std::vector<std::string>{"192.168.1.40", "Tovrin.local"}));

    // A failed save is shown; the access stays recorded.
    accounts.onAuthenticated("system.getIpAddresses",
                             [](const testing::ReceivedRequest&) { return DeviceReply::result(R"(["10.0.0.9"])"); });
    // Emptied so that the entry found below must come from this refresh and not from an earlier
    // one.
    state->sambaAccess.mutate([&](auto& all) { all.clear(); });
    files->replaceFailure = std::errc::no_space_on_device;
    refresh(session);
    EXPECT_EQ(state->configStorageIssue.get(), Config::StorageIssue::saveFailed);
    EXPECT_TRUE(state->sambaAccess->contains(tovrin.deviceId));
    EXPECT_EQ(savedRecord()->addresses, (std::vector<std::string>{"192.168.1.40", "Tovrin.local"}));
}

TEST_F(AppStateAccountRefreshTest, AnAccountSignedInDuringTheAddressFetchIsNotOverwritten)
{
    ReplyGate addressesOfAda;
    device.holdReplies("system.getIpAddresses", addressesOfAda);
    startSaved();
    const auto ada = signedIn("7");
    Task<void> refreshOfAda(loop.get_executor(),
                            state->refreshAccountInfo(*state->target(tovrin.deviceId), ada, tovrin.deviceId));
    // One held reply means that Ada's refresh is waiting for its addresses, so the sign-in below
    // falls in the middle of it.
    ASSERT_TRUE(runUntil(loop, [&] { return addressesOfAda.held() == 1; }));

    // Bo's refresh asks for the addresses too. A second gate that is already open lets his replies
    // through while Ada's stays held.
    ReplyGate open;
    open.open();
    device.holdReplies("system.getIpAddresses", open);
    runToEnd(loop, signIn("8", "hunter2"));
    // Bo's own refresh has recorded the device's role text.
    ASSERT_TRUE(runUntil(loop, [&] {
        const auto profile = savedRecord()->accountProfile("8");
        // The account passed to signIn sets no role, so "admin" shows that the answer of user.get
        // has arrived and been saved.
        return profile && profile->role == "admin";
    }));

    addressesOfAda.open();
    runToEnd(loop, refreshOfAda);
    EXPECT_EQ(state->lastAccountId(tovrin.deviceId), "8");
    // Ada's session was stored directly, without a sign-in through the state, so only her refresh
    // could have recorded a profile. Ending after Bo's sign-in, it records none.
    EXPECT_EQ(savedRecord()->accountProfile("7"), std::nullopt);
    EXPECT_EQ(state->sambaAccess->at(tovrin.deviceId).accountId, "8");
}

}
}
