/*
 * Checks signing in and out against a simulated device, by the session or error that comes back
 * and by the requests the device received. Neither operation changes the stored session: login
 * returns one without storing it, and logout leaves the existing one in place. Sign-out may renew
 * an access token on the way, and two-factor sign-in takes a second call with the code.
 */
#include "kit/api/sessions/SessionOperations.h"

#include "kit/api/sessions/NativeClient.h"

#include "tests/support/SignedInDeviceTest.h"

#include <gtest/gtest.h>

namespace tovrin::Tovrind {
namespace {

using testing::DeviceReply;

class SessionOperationsTest : public testing::SignedInDeviceTest {
protected:
    // Adds an account that needs a second factor; its last value is the code that login must
    // supply.
    SessionOperationsTest() { accounts.add({"grace", "Grace", "hopper", "123456"}); }

    // Gives nothing when no login was sent, so a test must check the result before looking into
    // it.
    std::optional<json::Json> lastLoginBody()
    {
        auto sent = requestsFor("user.loginNative");
        return sent.empty() ? std::nullopt : json::parse(sent.back().body);
    }
};

TEST_F(SessionOperationsTest, SignInAnswersTheDevicesLoginWithoutStoringIt)
{
    Session session = run(login(host, pinned.deviceId, "ada", "secret", std::nullopt));
    EXPECT_EQ(session.deviceId, pinned.deviceId);
    EXPECT_EQ(session.accountId, "ada");
    EXPECT_TRUE(accounts.accepts(session.accessToken));
    EXPECT_EQ(session.accessExpiresAt, now() + testing::SimulatedAccounts::accessLifetime);
    EXPECT_FALSE(stored());

    auto body = lastLoginBody();
    ASSERT_TRUE(body);
    // Without a code the key is left out altogether, not sent as null or empty.
    EXPECT_FALSE(body->contains("totpToken"));
    EXPECT_EQ((*body)["userId"], "ada");
    EXPECT_EQ((*body)["password"], "secret");
    EXPECT_EQ((*body)["client"], NativeClient::current().toJson());
    EXPECT_FALSE(requestsFor("user.loginNative").back().header("Authorization"));
}

TEST_F(SessionOperationsTest, ATwoFactorAccountAsksForItsCodeWithTheExactMessage)
{
    // A missing code and a wrong one are told apart: the first asks for the code, while the second
    // is reported as an ordinary error.
    Error missing = errorOf(login(host, pinned.deviceId, "grace", "hopper", std::nullopt));
    EXPECT_TRUE(missing.requiresTwoFactorAuthentication());
    EXPECT_EQ(missing.status(), 401);

    Error wrongCode = errorOf(login(host, pinned.deviceId, "grace", "hopper", "000000"));
    EXPECT_FALSE(wrongCode.requiresTwoFactorAuthentication());
    EXPECT_EQ(wrongCode.message(), "Invalid 2FA code");

    EXPECT_EQ(run(login(host, pinned.deviceId, "grace", "hopper", "123456")).accountId, "grace");
    EXPECT_EQ((*lastLoginBody())["totpToken"], "123456");
    EXPECT_EQ(requestsFor("user.loginNative").size(), 3u);
}

TEST_F(SessionOperationsTest, SignOutWithAnExpiredTokenRenewsOnceWithoutSavingTheRenewal)
{
    Session session = storedSession();
    // The access token is now refused though its expiry lies ahead, while the device token still
    // works. Sign-out therefore sends one request, renews and sends a second.
    accounts.forgetAccessTokens();
    run(logout(host, session));

    auto sent = requestsFor("user.logout");
    ASSERT_EQ(sent.size(), 2u);
    EXPECT_EQ(sent[0].header("Authorization"), "Bearer " + session.accessToken);
    EXPECT_NE(sent[1].header("Authorization"), sent[0].header("Authorization"));
    EXPECT_EQ(sent[1].body, "{}");
    EXPECT_EQ(accounts.refreshCount(), 1u);
    // The item still has the old access token: the renewed one served the retry alone, and
    // removing the session is left to the caller.
    EXPECT_EQ(stored(), session);
    // The device has ended the login, so even the renewed token is refused now.
    EXPECT_FALSE(accounts.accepts(sent[1].header("Authorization")->substr(7)));
}

TEST_F(SessionOperationsTest, SignOutReportsTheDevicesRefusal)
{
    Session session = storedSession();
    // A status of 500 says nothing about the token, so it is passed on at once, with neither a
    // renewal nor a second request.
    pinned.device.replyTo("user.logout", {DeviceReply::error(500, "Busy")});
    Error error = errorOf(logout(host, session));
    EXPECT_EQ(error.status(), 500);
    EXPECT_EQ(error.message(), "Busy");
    EXPECT_EQ(requestsFor("user.logout").size(), 1u);
}

}
}
