/*
 * Runs the shared coordinator against a simulated device to check when an access token is renewed,
 * when the stored session is returned as it is, and what becomes of the stored login when a
 * renewal fails. Most tests store a session with a chosen remaining lifetime, ask for a valid
 * session and then compare the stored session and the number of renewals. Changes made elsewhere
 * during a request are played from inside the device's reply handler, after the coordinator's
 * first look at the Keychain and before its last.
 */
#include "kit/api/sessions/SessionCoordinator.h"

#include "kit/api/operations/AuthenticatedQueries.h"
#include "kit/api/sessions/SessionOperations.h"
#include "platform/security/GenericPasswordStore.h"
#include "tests/support/SignedInDeviceTest.h"

#include <gtest/gtest.h>

namespace tovrin::Tovrind {
namespace {

using testing::DeviceReply;
using testing::ItemOperation;
using testing::runToEnd;

constexpr auto signedOutMessage = "This account is no longer signed in";

class SessionCoordinatorTest : public testing::SignedInDeviceTest {
protected:
    // The two last arguments belong together: a forced call passes the access token that was
    // refused, so that the coordinator can tell whether the stored one is already newer.
    asio::awaitable<Session> validSession(Session session, bool force = false,
                                          std::optional<std::string> rejected = std::nullopt)
    {
        return SessionCoordinator::shared().validSession(host, std::move(session), force, std::move(rejected));
    }

    // Answers the renewal after `change` ran, as if another part of the application acted while
    // the request was in flight.
    void duringRefresh(std::function<void()> change, DeviceReply reply)
    {
        // The handler runs after this method has returned, so it holds copies of both arguments.
        // What `change` itself captures by reference must live until the renewal has ended.
        pinned.device.onProcedure("user.refreshNativeAccess", [change, reply](const testing::ReceivedRequest&) {
            change();
            return reply;
        });
    }

    // Another sign-in on the same device id, which counts as a different login. Tests write it to
    // the Keychain themselves at the moment they need it there.
    Session otherLogin() { return accounts.signIn(pinned.deviceId, "ada", now() + 3'600'000); }
};

TEST_F(SessionCoordinatorTest, ATokenIsRenewedWhenItExpiresWithinTheLeewayAndNotAfter)
{
    // The limit belongs to the renewing side: a token with exactly the leeway left is renewed, and
    // one with a millisecond more, below, is returned unchanged.
    Session due = storedSession(SessionCoordinator::refreshLeeway);
    Session renewed = run(renewSession(host, due));
    EXPECT_EQ(accounts.refreshCount(), 1u);
    EXPECT_NE(renewed.accessToken, due.accessToken);
    EXPECT_TRUE(renewed.belongsToSameLogin(due));
    EXPECT_EQ(renewed.accessExpiresAt, now() + testing::SimulatedAccounts::accessLifetime);
    EXPECT_EQ(stored(), renewed);

    Session valid = storedSession(SessionCoordinator::refreshLeeway + 1);
    EXPECT_EQ(run(renewSession(host, valid)), valid);
    EXPECT_EQ(accounts.refreshCount(), 1u);
}

TEST_F(SessionCoordinatorTest, ConcurrentCallersShareOneRenewalAndItsToken)
{
    accounts.onAuthenticated("system.getIpAddresses",
                             [](const testing::ReceivedRequest&) { return DeviceReply::result(R"(["192.168.1.20"])"); });
    // With 30 seconds left the token is already due, so both queries need a renewal before they
    // can be sent.
    Session session = storedSession(30'000);
    Task<std::vector<std::string>> first(loop.get_executor(), ipAddresses(host, session));
    Task<std::vector<std::string>> second(loop.get_executor(), ipAddresses(host, session));
    // Both tasks run on the same loop, so driving the first to its end moves the second along too.
    EXPECT_EQ(runToEnd(loop, first), std::vector<std::string>{"192.168.1.20"});
    EXPECT_EQ(runToEnd(loop, second), std::vector<std::string>{"192.168.1.20"});

    EXPECT_EQ(accounts.refreshCount(), 1u);
    auto sent = requestsFor("system.getIpAddresses");
    ASSERT_EQ(sent.size(), 2u);
    EXPECT_EQ(sent[0].header("Authorization"), "Bearer " + stored()->accessToken);
    EXPECT_EQ(sent[1].header("Authorization"), sent[0].header("Authorization"));
}

TEST_F(SessionCoordinatorTest, ACancelledCallerLeavesTheSharedRenewalRunning)
{
    Session session = storedSession(0);
    Task<Session> cancelled(loop.get_executor(), validSession(session));
    Task<Session> joined(loop.get_executor(), validSession(session));
    // Lets both callers get as far as waiting for the renewal. Cancelling earlier could stop the
    // first before it had any part in it.
    testing::runUntilIdle(loop);
    cancelled.cancel();

    Session renewed = runToEnd(loop, joined);
    EXPECT_NE(renewed.accessToken, session.accessToken);
    EXPECT_EQ(stored(), renewed);
    EXPECT_EQ(accounts.refreshCount(), 1u);
    // The cancelled task still has to wind down on this loop. Its result is not read.
    testing::runUntil(loop, [&] { return cancelled.isFinished(); });
}

TEST_F(SessionCoordinatorTest, AForcedRequestRenewsOnlyWhileTheRejectedTokenIsStillStored)
{
    Session session = storedSession();
    // Plays a renewal made by someone else: the caller still holds the old token, while the
    // Keychain has a new one for the same login.
    Session alreadyRenewed = session;
    alreadyRenewed.accessToken = "renewed-elsewhere";
    ASSERT_TRUE(run(Keychain::setSession(alreadyRenewed, pinned.deviceId)));
    EXPECT_EQ(run(validSession(session, true, session.accessToken)), alreadyRenewed);
    EXPECT_EQ(accounts.refreshCount(), 0u);

    // Now the refused token is the stored one, so no newer token is at hand and a request has to
    // be made.
    Session renewed = run(validSession(alreadyRenewed, true, alreadyRenewed.accessToken));
    EXPECT_EQ(accounts.refreshCount(), 1u);
    EXPECT_TRUE(accounts.accepts(renewed.accessToken));
}

TEST_F(SessionCoordinatorTest, AMissingOrReplacedLoginIsSignedOutWithoutARequest)
{
    // The token is already due, so a renewal would follow if the login check did not come first.
    // The count of zero at the end shows that it does.
    Session session = storedSession(0);
    Session another = otherLogin();
    for (bool replaced : {false, true}) {
        if (replaced)
            run(Keychain::setSession(another, pinned.deviceId));
        else
            run(Keychain::deleteSession(pinned.deviceId));
        Error error = errorOf(validSession(session));
        EXPECT_EQ(error.status(), 401);
        EXPECT_EQ(error.message(), signedOutMessage);
        // The error has the form of a refusal by the device, although no renewal was requested, so
        // callers can treat both alike.
        EXPECT_EQ(error.kind(), Error::Kind::server);
    }
    EXPECT_EQ(accounts.refreshCount(), 0u);
}

TEST_F(SessionCoordinatorTest, ALockedKeychainServesTheCachedSessionButNeverRenews)
{
    Session valid = storedSession();
    pinned.keychain.store().answerNext(ItemOperation::copyMatching, platform::security::errSecInteractionNotAllowed);
    EXPECT_EQ(run(validSession(valid)), valid);

    // Both rounds need a renewal, one because the token has run out and one because it is forced
    // with an hour left. A cached session is not enough for that, and the error has status 0 as no
    // device answered.
    for (bool force : {false, true}) {
        Session due = storedSession(force ? 3'600'000 : 0);
        // Queued after the session is stored, so that the refusal meets the coordinator's own
        // read.
        pinned.keychain.store().answerNext(ItemOperation::copyMatching, platform::security::errSecInteractionNotAllowed);
        Error error = errorOf(validSession(due, force, due.accessToken));
        EXPECT_EQ(error.status(), 0);
        EXPECT_EQ(error.message(), "Session storage is temporarily unavailable");
    }
    EXPECT_EQ(accounts.refreshCount(), 0u);
}

TEST_F(SessionCoordinatorTest, ARejectedRenewalDeletesTheStoredSessionOnlyWhileItIsTheSameLogin)
{
    Session session = storedSession(0);
    accounts.revokeDeviceToken(session.deviceToken);
    Error rejected = errorOf(validSession(session));
    EXPECT_EQ(rejected.status(), 401);
    EXPECT_EQ(rejected.message(), "Invalid device token");
    EXPECT_FALSE(stored());

    Session again = storedSession(0);
    Session newLogin = otherLogin();
    // The new login arrives while the request is in flight, so the refusal concerns a session that
    // is no longer stored, and deleting now would sign out the wrong login. The write uses its own
    // loop because the test's loop is already running when the handler is called.
    duringRefresh([&] { testing::runOnOwnLoop(Keychain::setSession(newLogin, pinned.deviceId)); },
                  DeviceReply::error(401, "Invalid device token"));
    EXPECT_EQ(errorOf(validSession(again)).status(), 401);
    EXPECT_EQ(stored(), newLogin);
}

TEST_F(SessionCoordinatorTest, ARenewalIsNotSavedOverANewLogin)
{
    Session session = storedSession(0);
    Session newLogin = otherLogin();
    // The device grants this renewal, but the save is conditional on the login that started it.
    // The new login stays, and the caller gets an error instead of a token that was not stored.
    duringRefresh([&] { testing::runOnOwnLoop(Keychain::setSession(newLogin, pinned.deviceId)); },
                  DeviceReply::result(R"({"accessToken":"renewed","accessExpiresAt":1900000000000})"));
    Error error = errorOf(validSession(session));
    EXPECT_EQ(error.status(), 0);
    EXPECT_EQ(error.message(), "Couldn\u2019t save the renewed session");
    EXPECT_EQ(stored(), newLogin);
}

TEST_F(SessionCoordinatorTest, TheRenewalRequestCarriesTheDeviceTokenAndNoBearer)
{
    Session session = storedSession(0);
    run(validSession(session));
    auto sent = requestsFor("user.refreshNativeAccess");
    ASSERT_EQ(sent.size(), 1u);
    EXPECT_EQ(sent[0].method, "POST");
    // The device token in the body is what identifies the login here; the access token being
    // replaced is not sent.
    EXPECT_FALSE(sent[0].header("Authorization"));
    EXPECT_EQ(sent[0].header("Content-Type"), "application/json");
    auto body = json::parse(sent[0].body);
    ASSERT_TRUE(body);
    EXPECT_EQ((*body)["deviceToken"], session.deviceToken);
    EXPECT_EQ((*body)["client"]["platform"], "macos");
}

}
}
