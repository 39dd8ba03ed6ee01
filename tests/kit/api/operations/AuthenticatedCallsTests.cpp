/*
 * Runs authenticated queries and mutations against a scripted device and checks what was sent,
 * under which bearer token, and how replies become results or an Error. A call takes its token
 * from the stored login; a first 401 leads to one renewal and one resend, while a second 401, a
 * 403 or a lost connection ends the call. The fixture registers default handlers through accounts,
 * and tests script other replies per procedure. Request lists and the refresh count build up over
 * a whole test, so expected numbers include its earlier calls.
 */
#include "kit/api/operations/AuthenticatedMutation.h"
#include "kit/api/operations/AuthenticatedMutations.h"
#include "kit/api/operations/AuthenticatedQueries.h"
#include "kit/api/records/AppSummary.h"
#include "kit/api/records/Share.h"
#include "kit/api/requests/Envelope.h"
#include "tests/support/SignedInDeviceTest.h"

#include <gtest/gtest.h>

namespace tovrin::Tovrind {
namespace {

using testing::DeviceReply;
using testing::ReceivedRequest;

// The body holds no message, so the call has to build its own text from procedure and status:
// "user.get failed (401)".
DeviceReply rejectedWithoutMessage()
{
    DeviceReply reply;
    reply.status = 401;
    reply.body = "{}";
    return reply;
}

constexpr auto userJSON = R"({"userId":"ada","name":"Ada","role":"admin","homePath":"/home/ada","sambaEnabled":true,
    "sambaUsername":"ada","wallpaper":{"id":"w1","brandColorHsl":"0 0% 50%"}})";

class AuthenticatedCallsTest : public testing::SignedInDeviceTest {
protected:
    // GoogleTest builds a new fixture for each test, so replies scripted in one test do not carry
    // over to the next.
    AuthenticatedCallsTest()
    {
        accounts.onAuthenticated("user.get", [](const ReceivedRequest&) { return DeviceReply::result(userJSON); });
        accounts.onAuthenticated("files.addShare", [](const ReceivedRequest&) { return DeviceReply::result("true"); });
    }

    std::string bearerOf(const ReceivedRequest& request) { return request.header("Authorization").value_or(""); }
};

TEST_F(AuthenticatedCallsTest, ARejectedTokenIsRenewedAndTheCallSentOnceMore)
{
    Session session = storedSession();
    // The device stops accepting the token held in the session, so the first user.get is refused
    // and must renew.
    accounts.forgetAccessTokens();
    EXPECT_EQ(run(user(host, session)).homePath, "/home/ada");
    // session still holds the old token, so a mutation that used its argument's token would be
    // refused first and sent twice.
    run(addShare(host, session, "/home/ada/Photos"));

    auto queries = requestsFor("user.get");
    ASSERT_EQ(queries.size(), 2u);
    EXPECT_EQ(bearerOf(queries[0]), "Bearer " + session.accessToken);
    EXPECT_EQ(bearerOf(queries[1]), "Bearer " + stored()->accessToken);
    EXPECT_NE(stored()->accessToken, session.accessToken);
    // The mutation found the renewed token stored and needed no renewal of its own.
    auto mutations = requestsFor("files.addShare");
    ASSERT_EQ(mutations.size(), 1u);
    EXPECT_EQ(bearerOf(mutations[0]), bearerOf(queries[1]));
    EXPECT_EQ(mutations[0].body, R"({"path":"/home/ada/Photos"})");
    EXPECT_EQ(accounts.refreshCount(), 1u);
}

TEST_F(AuthenticatedCallsTest, ASecond401IsTheCallsErrorAndIsNotSentAThirdTime)
{
    Session session = storedSession();
    const std::pair<DeviceReply, std::string> rejections[] = {
        {DeviceReply::error(401, "Token revoked"), "Token revoked"},
        {rejectedWithoutMessage(), "user.get failed (401)"},
    };
    for (const auto& [rejection, message] : rejections) {
        // One scripted reply answers both sends: the first 401 triggers the renewal and the second
        // becomes the error. Two passes therefore leave four requests.
        pinned.device.replyTo("user.get", {rejection});
        Error error = errorOf(user(host, session));
        EXPECT_EQ(error.status(), 401);
        EXPECT_EQ(error.message(), message);
        EXPECT_EQ(error.kind(), Error::Kind::server);
    }
    EXPECT_EQ(requestsFor("user.get").size(), 4u);

    pinned.device.replyTo("files.addShare", {DeviceReply::error(401, "Token revoked")});
    EXPECT_EQ(errorOf(addShare(host, session, "/")).status(), 401);
    EXPECT_EQ(requestsFor("files.addShare").size(), 2u);
    // Three refused calls with one renewal each: two from the loop and one from addShare.
    EXPECT_EQ(accounts.refreshCount(), 3u);
}

TEST_F(AuthenticatedCallsTest, OtherRefusalsAreDecodedAtOnceWithoutRenewal)
{
    Session session = storedSession();
    pinned.device.replyTo("user.get", {DeviceReply::error(403, "Forbidden")});
    Error error = errorOf(user(host, session));
    EXPECT_EQ(error.status(), 403);
    EXPECT_EQ(error.message(), "Forbidden");
    EXPECT_EQ(requestsFor("user.get").size(), 1u);
    EXPECT_EQ(accounts.refreshCount(), 0u);
}

TEST_F(AuthenticatedCallsTest, NothingIsSentWithoutAStoredLoginOrWithoutASession)
{
    // The session is taken before the login is deleted, so the call receives a complete session
    // and has to notice that the store no longer has it.
    Session session = storedSession();
    run(Keychain::deleteSession(pinned.deviceId));
    Error signedOut = errorOf(user(host, session));
    EXPECT_EQ(signedOut.status(), 401);
    EXPECT_EQ(signedOut.message(), "This account is no longer signed in");

    // A missing session is reported with status 0, unlike the 401 for a deleted login, though both
    // fail before anything is sent.
    Error anonymous =
        errorOf(authenticatedMutation<AddShareInput, IgnoredResult>(host, "files.addShare", {"/"}, std::nullopt));
    EXPECT_EQ(anonymous.status(), 0);
    EXPECT_EQ(anonymous.message(), "Missing Tovrin identity for secure request");
    EXPECT_TRUE(pinned.device.received().empty());
}

TEST_F(AuthenticatedCallsTest, MutationBodiesAndIgnoredResults)
{
    Session session = storedSession();
    // Null, a boolean, an object and a string must all pass, since the call ignores what the
    // result contains.
    for (const char* data : {"null", "false", R"({"anything":[1,2]})", R"("done")"}) {
        accounts.onAuthenticated("apps.hideCredentialsBeforeOpen",
                                 [data](const ReceivedRequest&) { return DeviceReply::result(data); });
        EXPECT_NO_THROW(run(hideCredentialsBeforeOpen(host, session, "jellyfin"))) << data;
    }
    EXPECT_EQ(requestsFor("apps.hideCredentialsBeforeOpen").back().body, R"({"appId":"jellyfin","value":true})");

    accounts.onAuthenticated("photos.revokeBackupGrant", [](const ReceivedRequest&) { return DeviceReply::result("true"); });
    run(revokePhotoBackupGrant(host, session));
    auto revoke = requestsFor("photos.revokeBackupGrant");
    ASSERT_EQ(revoke.size(), 1u);
    EXPECT_EQ(revoke[0].method, "POST");
    // A mutation without input still sends an empty JSON object and its content type, not an empty
    // body.
    EXPECT_EQ(revoke[0].body, "{}");
    EXPECT_EQ(revoke[0].header("Content-Type"), "application/json");

    // The host form asks the device even for an empty list.
    accounts.onAuthenticated("photos.confirmedBackupResources", [](const ReceivedRequest&) {
        return DeviceReply::result(R"([{"resourceKey":"a","bytes":9007199254740993}])");
    });
    auto receipts = run(confirmedPhotoBackupResources(host, session, "source-1", {}));
    ASSERT_EQ(receipts.size(), 1u);
    // This number is 2^53 + 1, which a double would round to 9007199254740992, so the check fails
    // if byte counts pass through floating point.
    EXPECT_EQ(receipts[0].bytes, 9007199254740993);
    EXPECT_EQ(json::parse(requestsFor("photos.confirmedBackupResources")[0].body),
              json::Json::parse(R"({"sourceId":"source-1","resources":[]})"));
}

// Resending a lost POST could apply the change twice, so one request is expected. message() keeps
// the short text, while what() adds that the device may have acted.
TEST_F(AuthenticatedCallsTest, AMutationWhoseConnectionIsLostIsSentOnceAndLoggedAsPossiblyApplied)
{
    Session session = storedSession();
    DeviceReply drop;
    drop.dropConnection = true;
    pinned.device.replyTo("files.addShare", {drop});
    // The query leaves a connection that the mutation could have reused.
    run(user(host, session));

    Error lost = errorOf(addShare(host, session, "/home/ada/Photos"));
    EXPECT_EQ(lost.kind(), Error::Kind::connectivity);
    EXPECT_EQ(lost.message(), "Could not reach tovrin.local");
    EXPECT_STREQ(lost.what(), "Could not reach tovrin.local (the connection was lost during the POST, which the "
                              "device may have carried out)");
    EXPECT_EQ(requestsFor("files.addShare").size(), 1u);

    // A lost query gets the same kind and short text, but what() carries no warning about work
    // possibly done.
    pinned.device.replyTo("user.get", {drop});
    Error lostQuery = errorOf(user(host, session));
    EXPECT_EQ(lostQuery.kind(), Error::Kind::connectivity);
    EXPECT_STREQ(lostQuery.what(), "Could not reach tovrin.local");
}

TEST_F(AuthenticatedCallsTest, QueriesDecodeTheirResultsAndANullHostname)
{
    Session session = storedSession();
    accounts.onAuthenticated("system.getTailscaleBrowserHostname",
                             [](const ReceivedRequest&) { return DeviceReply::result("null"); });
    accounts.onAuthenticated("files.sharePassword", [](const ReceivedRequest&) { return DeviceReply::result(R"("pw")"); });
    accounts.onAuthenticated("files.shares", [](const ReceivedRequest&) {
        return DeviceReply::result(R"([{"name":"Home","path":"/home/ada","sharename":"ada"}])");
    });
    EXPECT_EQ(run(tailscaleBrowserHostname(host, session)), std::nullopt);
    EXPECT_EQ(run(sharePassword(host, session)), "pw");
    auto offered = run(shares(host, session));
    ASSERT_EQ(offered.size(), 1u);
    EXPECT_EQ(offered[0].sharename, "ada");
    for (const auto& request : pinned.device.received()) {
        EXPECT_EQ(request.method, "GET");
        EXPECT_TRUE(request.body.empty());
    }

    accounts.onAuthenticated("files.shares", [](const ReceivedRequest&) {
        return DeviceReply::result(R"([{"name":"Home","path":"/home/ada","sharename":"ada"},{"name":"Bad"}])");
    });
    // The second share lacks path and sharename. One bad entry fails the whole list, and the error
    // names the procedure.
    EXPECT_EQ(errorOf(shares(host, session)).message(), "files.shares: unexpected response");
}

}
}
