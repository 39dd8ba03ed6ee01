/*
 * Exercises requests from host check to reply against a simulated device with a pinned certificate
 * authority. The plain send validates the host, looks up the pin for the device id, connects, and
 * returns any HTTP status as a reply; everything that stops it earlier surfaces as an Error whose
 * kind tells the causes apart. The guarded send adds a session, takes its token from the installed
 * session source and asks that source again after a 401. Requests run on the fixture's loop, and
 * timeouts follow its manual clock, so a test must drive both.
 */
#include "kit/api/requests/ProcedureRequest.h"

#include "kit/api/operations/UnauthenticatedQueries.h"
#include "kit/api/requests/Envelope.h"
#include "kit/api/requests/ValidSessionSource.h"
#include "tests/support/ManualClockTest.h"
#include "tests/support/PinnedDevice.h"
#include "tests/support/RunLoop.h"
#include "tests/support/ScopedEnvironment.h"
#include "tests/support/TemporaryHome.h"

#include <gtest/gtest.h>

#include <fstream>

namespace tovrin::Tovrind {
namespace {

using namespace std::chrono_literals;
using testing::DeviceReply;
using testing::PinnedDevice;
using testing::SimulatedDevice;

constexpr auto trustFailedMessage = "Couldn\u2019t verify this Tovrin\u2019s secure connection";

// Hands out tokens "token-1", "token-2", … and notes how it was asked.
class CountingSessionSource : public ValidSessionSource {
public:
    asio::awaitable<Session> validSession(std::string, Session session, bool force,
                                          std::optional<std::string> rejectedAccessToken) override
    {
        // The call is recorded before the token is named, so the count is already 1 for the first
        // call and gives "token-1".
        calls.push_back({force, rejectedAccessToken});
        session.accessToken = "token-" + std::to_string(calls.size());
        co_return session;
    }

    std::vector<std::pair<bool, std::optional<std::string>>> calls;
};

class ProcedureRequestTest : public tovrin::testing::ManualClockTest {
protected:
    // The installed source is global, so it is removed here; otherwise one test's source would
    // still answer in the next.
    ~ProcedureRequestTest() override { ValidSessionSource::install(nullptr); }

    Reply run(asio::awaitable<Reply> operation) { return tovrin::testing::runToEnd(loop, std::move(operation)); }

    // Sends to the pinned device with a ten second timeout, measured on the manual clock.
    Reply send(const std::string& host, std::optional<std::string> token = std::nullopt,
               std::optional<std::string> body = std::nullopt, const std::string& method = "GET")
    {
        return run(sendRequest(host, "user.get", method, pinned.deviceId, std::move(token), std::move(body), 10s));
    }

    // Turns an expected failure into a value to inspect. An unexpected success is reported and
    // yields status -1, so the assertions that follow fail instead of reading an empty result.
    Error errorOf(asio::awaitable<Reply> operation)
    {
        try {
            run(std::move(operation));
        } catch (const Error& error) {
            return error;
        }
        ADD_FAILURE() << "the request succeeded";
        return Error(-1, "", Error::Kind::server);
    }

    Error errorOfSend(const std::string& host, const std::string& deviceId)
    {
        return errorOf(sendRequest(host, "user.get", "GET", deviceId, std::nullopt, std::nullopt, 10s));
    }

    // The token in this session differs from what the counting source hands out, which makes it
    // visible which of the two was sent.
    Session sessionOf(const std::string& deviceId) { return Session{deviceId, "0", "stale", 0, "device-token"}; }

    // The device's certificate covers one name and one address, so both ways of naming a host can
    // be tried.
    PinnedDevice pinned{{.names = {"tovrin.local", "192.168.1.20"}}};
};

TEST_F(ProcedureRequestTest, HostsThatAreNotANameOrAnAddressAreRefusedBeforeSending)
{
    for (std::string host : {"", "tovrin.local:8443", "me@tovrin.local", "tovrin.local/x", "tovrin.local?x",
                             "tovrin.local#x", "tovrin .local", "tovrin\n.local", "tovrin..local", "[::1]",
                             "192.168.1.020", "10.1", "0x7f.0x1", "-tovrin.local"}) {
        Error error = errorOfSend(host, pinned.deviceId);
        EXPECT_EQ(error.message(), "Invalid host: " + host);
        EXPECT_EQ(error.kind(), Error::Kind::server);
        EXPECT_EQ(error.status(), 0);
    }
    // A refused host must not even open a connection, so counting requests alone would not be
    // enough.
    EXPECT_EQ(pinned.device.connections(), 0u);
}

TEST_F(ProcedureRequestTest, RequestCarriesTokenAndBodyOnlyWhenGiven)
{
    send("tovrin.local", "abc");
    send("tovrin.local", std::nullopt, R"({"name":"Photos"})", "POST");
    // An empty token is still a given token, so the header is present, unlike with no token at
    // all.
    send("tovrin.local", "");

    auto received = pinned.device.received();
    ASSERT_EQ(received.size(), 3u);
    EXPECT_EQ(received[0].target, "/trpc/user.get");
    EXPECT_EQ(received[0].method, "GET");
    EXPECT_EQ(received[0].header("Authorization"), "Bearer abc");
    EXPECT_FALSE(received[0].header("Content-Type"));
    EXPECT_EQ(received[1].method, "POST");
    EXPECT_EQ(received[1].header("Content-Type"), "application/json");
    EXPECT_EQ(received[1].body, R"({"name":"Photos"})");
    EXPECT_FALSE(received[1].header("Authorization"));
    ASSERT_TRUE(received[2].header("Authorization"));
    // Only the prefix is compared, as the space after "Bearer" ends the value and HTTP does not
    // count trailing whitespace as part of it.
    EXPECT_TRUE(received[2].header("Authorization")->starts_with("Bearer"));
}

TEST_F(ProcedureRequestTest, NamesAndAddressesAreBothMatchedAndEveryStatusIsAReply)
{
    // One scripted reply serves both sends: the device keeps giving the last one.
    pinned.device.replyTo("user.get", {DeviceReply::error(500, "broken")});
    EXPECT_EQ(send("tovrin.local").second.statusCode, 500);
    EXPECT_EQ(send("192.168.1.20").second.statusCode, 500);
}

TEST_F(ProcedureRequestTest, ARedirectIsReturnedAndItsTargetNeverContacted)
{
    DeviceReply redirect;
    redirect.status = 302;
    // The target is on the same trusted host, so nothing but the refusal to follow redirects can
    // keep it from being contacted.
    redirect.headers = {{"Location", "https://tovrin.local/trpc/target"}};
    pinned.device.replyTo("user.get", {redirect});

    EXPECT_EQ(send("tovrin.local").second.statusCode, 302);
    ASSERT_EQ(pinned.device.received().size(), 1u);
    EXPECT_EQ(pinned.device.received()[0].target, "/trpc/user.get");
}

TEST_F(ProcedureRequestTest, CertificatesNotForTheHostOrNotFromThePinnedAuthorityAreTrustErrors)
{
    testing::TemporaryHome home;
    // A leaf from the pinned authority, but for another name.
    SimulatedDevice otherName({.names = {"other.local"}, .authority = pinned.device.sharedAuthority()});
    otherName.serveAs("tovrin.local");
    Error wrongHost = errorOfSend("tovrin.local", pinned.deviceId);
    EXPECT_EQ(wrongHost.kind(), Error::Kind::trust);
    EXPECT_EQ(wrongHost.message(), trustFailedMessage);
    EXPECT_EQ(wrongHost.status(), 0);
    // The failure comes before the request is written, so no token or body reaches the wrong
    // device.
    EXPECT_TRUE(otherName.received().empty());

    // A leaf for the name from an authority the system trusts but nobody pinned.
    SimulatedDevice publicAuthority({.names = {"192.168.1.20"}});
    publicAuthority.serveAs("192.168.1.20");
    const auto bundle = home.path() / "trusted.pem";
    // The stream is a temporary and closes at the end of this statement, so the file is complete
    // before the request could read it.
    std::ofstream(bundle) << publicAuthority.authority().pem();
    testing::ScopedEnvironment systemTrust;
    // OpenSSL reads this variable for its default trust, so a client that fell back to system
    // authorities would accept the device and fail the test.
    systemTrust.set("SSL_CERT_FILE", bundle.string());
    Error unpinned = errorOfSend("192.168.1.20", pinned.deviceId);
    EXPECT_EQ(unpinned.kind(), Error::Kind::trust);
    EXPECT_TRUE(publicAuthority.received().empty());
}

TEST_F(ProcedureRequestTest, PinStoreProblemsAreTrustOrStorageErrors)
{
    // Nothing is pinned under a fresh id. Both requests here use one, so the scripted keychain
    // answer is the only difference between them.
    Error notEnrolled = errorOfSend("tovrin.local", testing::ScriptedKeychain::uniqueDeviceId());
    EXPECT_EQ(notEnrolled.kind(), Error::Kind::trust);
    EXPECT_EQ(notEnrolled.message(), "This Tovrin has not established a secure connection yet");

    // A keychain that cannot be read must not be taken for one with no pin, since the user can
    // only wait out the first.
    pinned.keychain.store().answerNext(testing::ItemOperation::copyMatching,
                                       platform::security::errSecInteractionNotAllowed);
    Error locked = errorOfSend("tovrin.local", testing::ScriptedKeychain::uniqueDeviceId());
    EXPECT_EQ(locked.kind(), Error::Kind::storage);
    EXPECT_EQ(locked.message(), "Secure connection storage is temporarily unavailable");
}

TEST_F(ProcedureRequestTest, UnreachableDevicesAreConnectivityOtherFailuresProtocolFailures)
{
    DeviceReply stall;
    stall.stall = true;
    DeviceReply drop;
    drop.dropConnection = true;
    DeviceReply huge;
    huge.framing = DeviceReply::Framing::contentLength;
    // The announced length is 67108864 bytes, while the device is set to send no such body.
    huge.announcedLength = 64 * 1024 * 1024;
    pinned.device.replyTo("stall", {stall});
    pinned.device.replyTo("drop", {drop});
    pinned.device.replyTo("huge", {huge});
    // The task starts on the loop without being awaited, which lets the test move the clock while
    // the request is still pending.
    auto call = [&](const char* procedure) {
        return Task<Reply>(loop.get_executor(),
                           sendRequest("tovrin.local", procedure, "GET", pinned.deviceId, std::nullopt, std::nullopt, 10s));
    };
    auto outcome = [&](const Task<Reply>& task) {
        try {
            tovrin::testing::runToEnd(loop, task);
        } catch (const Error& error) {
            return std::pair{error.kind(), error.message()};
        }
        // Success maps to a pair that matches none of the expectations below.
        return std::pair{Error::Kind::server, std::string("no error")};
    };

    auto stalled = call("stall");
    // The clock may move only after the device has the request; advancing sooner could pass the
    // ten seconds before the wait has begun.
    ASSERT_TRUE(tovrin::testing::runUntil(loop, [&] { return pinned.device.received().size() == 1; }));
    clock.advance(10s);
    EXPECT_EQ(outcome(stalled), std::pair(Error::Kind::connectivity, std::string("Could not reach tovrin.local")));
    EXPECT_EQ(outcome(call("drop")), std::pair(Error::Kind::connectivity, std::string("Could not reach tovrin.local")));
    // The message is the same as for an unreachable device, so the kind is what tells the two
    // apart.
    EXPECT_EQ(outcome(call("huge")), std::pair(Error::Kind::protocolFailure, std::string("Could not reach tovrin.local")));
}

TEST_F(ProcedureRequestTest, CancellingTheCallerEndsTheCallWithCancellation)
{
    DeviceReply stall;
    stall.stall = true;
    pinned.device.replyTo("user.get", {stall});
    Task<Reply> call(loop.get_executor(),
                     sendRequest("tovrin.local", "user.get", "GET", pinned.deviceId, "abc", std::nullopt, 10s));
    // Waiting for the request to arrive makes the cancellation hit a call in flight rather than
    // one that has not started.
    ASSERT_TRUE(tovrin::testing::runUntil(loop, [&] { return pinned.device.received().size() == 1; }));
    call.cancel();
    ASSERT_TRUE(tovrin::testing::runUntil(loop, [&] { return call.isFinished(); }));
    // Cancellation keeps its own exception type and is not wrapped in an Error.
    EXPECT_THROW(call.result(), CancellationError);
}

TEST_F(ProcedureRequestTest, GuardedSendRenewsOnceAfterA401)
{
    auto source = std::make_shared<CountingSessionSource>();
    ValidSessionSource::install(source);
    // The device answers 401 every time, so an unlimited retry would never end. The expected path
    // is token-1, 401, renewal, token-2, 401, and that second 401 is returned to the caller.
    pinned.device.replyTo("user.get", {DeviceReply::error(401, "expired")});
    Reply reply = run(sendSecureRequest("tovrin.local", "user.get", "GET", 10s, std::nullopt, pinned.deviceId,
                                        sessionOf(pinned.deviceId)));

    EXPECT_EQ(reply.second.statusCode, 401);
    auto received = pinned.device.received();
    ASSERT_EQ(received.size(), 2u);
    EXPECT_EQ(received[0].header("Authorization"), "Bearer token-1");
    EXPECT_EQ(received[1].header("Authorization"), "Bearer token-2");
    ASSERT_EQ(source->calls.size(), 2u);
    EXPECT_EQ(source->calls[0], std::pair(false, std::optional<std::string>()));
    // The renewal is forced and names the rejected token, so a source can tell whether its current
    // token is the one refused.
    EXPECT_EQ(source->calls[1], std::pair(true, std::optional<std::string>("token-1")));
    try {
        decodeEnvelope<IgnoredResult>(reply.first, reply.second.statusCode, "user.get");
        ADD_FAILURE() << "a 401 decoded";
    } catch (const Error& error) {
        EXPECT_TRUE(error.isAuthError());
    }

    // A 403 does not ask for a new token: the totals go from two to three, one more request and
    // one more source call. No device id is passed either, so it is taken from the session.
    pinned.device.replyTo("user.get", {DeviceReply::error(403, "forbidden")});
    EXPECT_EQ(run(sendSecureRequest("tovrin.local", "user.get", "GET", 10s, std::nullopt, std::nullopt,
                                    sessionOf(pinned.deviceId)))
                  .second.statusCode,
              403);
    EXPECT_EQ(pinned.device.received().size(), 3u);
    EXPECT_EQ(source->calls.size(), 3u);
}

TEST_F(ProcedureRequestTest, GuardedSendNeedsAMatchingIdentity)
{
    // The identity comes from the device id or the session. With neither, or with two that
    // disagree, the call ends before connecting.
    EXPECT_EQ(errorOf(sendSecureRequest("tovrin.local", "user.get", "GET", 10s, std::nullopt, std::nullopt, std::nullopt))
                  .message(),
              "Missing Tovrin identity for secure request");
    EXPECT_EQ(errorOf(sendSecureRequest("tovrin.local", "user.get", "GET", 10s, std::nullopt, "another-device",
                                        sessionOf(pinned.deviceId)))
                  .message(),
              "Tovrin identity does not match this session");
    EXPECT_EQ(pinned.device.connections(), 0u);

    // This query needs no session, only a device id to find the pin.
    pinned.device.replyTo("user.is2faEnabled", {DeviceReply::result("true")});
    EXPECT_TRUE(tovrin::testing::runToEnd(loop, is2faEnabled("tovrin.local", pinned.deviceId)));
    ASSERT_EQ(pinned.device.received().size(), 1u);
    EXPECT_FALSE(pinned.device.received()[0].header("Authorization"));
}

TEST_F(ProcedureRequestTest, AccountsAreListedWithoutAToken)
{
    // The reply is scripted per procedure, so it is served only if the query uses this exact name.
    pinned.device.replyTo("user.listAccounts",
                          {DeviceReply::result(R"([{"userId":"0","name":"Ada","wallpaper":{"id":"w1","brandColorHsl":"1 2% 3%"}}])")});
    auto accounts = tovrin::testing::runToEnd(loop, listAccounts("tovrin.local", pinned.deviceId));
    ASSERT_EQ(accounts.size(), 1u);
    EXPECT_EQ(accounts[0].name, "Ada");
    EXPECT_FALSE(pinned.device.received()[0].header("Authorization"));

    // One incomplete account spoils the whole list; it is not dropped silently.
    pinned.device.replyTo("user.listAccounts", {DeviceReply::result(R"([{"userId":"0"}])")});
    try {
        tovrin::testing::runToEnd(loop, listAccounts("tovrin.local", pinned.deviceId));
        ADD_FAILURE() << "an account without a name decoded";
    } catch (const Error& error) {
        EXPECT_EQ(error.message(), "user.listAccounts: unexpected response");
    }
}

}
}
