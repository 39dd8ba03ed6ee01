/*
 * Runs operations through withResolvedEndpoint and the host cache behind it, against a pinned
 * device whose hosts answer from scripts. A typical test records a working host with win(), makes
 * an operation fail there, then compares the reported error, the order of hosts in hostsTried and
 * the remembered host read by winner(). That record lives in the shared NativeEndpointResolver
 * under the device id. A connectivity failure evicts the host and allows one further attempt
 * elsewhere, a trust failure evicts without a retry, and other failures leave the record alone.
 */
#include "kit/api/identification/EndpointResolution.h"

#include "core/CancellationError.h"
#include "kit/api/operations/UnauthenticatedQueries.h"
#include "kit/api/requests/Error.h"
#include "kit/devices/NativeEndpointResolver.h"
#include "tests/support/ManualClockTest.h"
#include "tests/support/MultiHostDevice.h"
#include "tests/support/RunLoop.h"

#include <gtest/gtest.h>

namespace tovrin::Tovrind {
namespace {

using namespace std::chrono_literals;
using testing::DeviceReply;
using testing::MultiHostDevice;
using testing::runToEnd;

// The apostrophes are the typographic U+2019, so an expected text typed with a plain one would not
// compare equal.
constexpr auto trustFailedMessage = "Couldn\u2019t verify this Tovrin\u2019s secure connection";
constexpr auto accountsJSON = R"([{"userId":"0","name":"Ada","wallpaper":{"id":"w1","brandColorHsl":"1 2% 3%"}}])";

// Both hosts serve the same account list, so an answer does not tell which host gave it; tests use
// hostsTried and winner() for that.
class EndpointResolutionTest : public testing::ManualClockTest {
protected:
    EndpointResolutionTest()
    {
        // Resolution needs the pinned authority: without it the call ends in a trust error and no
        // request is sent, as the first test checks.
        device.pin();
        for (const char* host : {"tovrin-a.local", "tovrin-b.local"})
            device.host(host).replyTo("user.listAccounts", {DeviceReply::result(accountsJSON)});
    }

    Target target(std::vector<std::string> hosts) const { return Target(device.deviceId, hosts); }
    Target both() const { return target({"tovrin-a.local", "tovrin-b.local"}); }

    // Reads the record without resolving, so that the check itself can neither create nor replace
    // a winner. A device with no entry gives nullopt.
    std::optional<std::string> winner() const
    {
        const auto& winners = NativeEndpointResolver::shared().winners();
        auto found = winners.find(device.deviceId);
        return found == winners.end() ? std::nullopt : std::optional(found->second);
    }

    // Makes `host` the device's working host.
    void win(const std::string& host) { EXPECT_EQ(runToEnd(loop, resolvedHost(target({host}))), host); }

    // Success is reported with ADD_FAILURE, which does not stop the test, so a placeholder with
    // status -1 and an empty message is returned for the caller's comparisons. An exception of a
    // type other than Error passes through.
    template <typename T>
    Error errorOf(asio::awaitable<T> operation)
    {
        try {
            runToEnd(loop, std::move(operation));
        } catch (const Error& error) {
            return error;
        }
        ADD_FAILURE() << "the operation succeeded";
        return Error(-1, "", Error::Kind::server);
    }

    // Lists the accounts on each host it is given, noting the hosts.
    auto listingAccounts()
    {
        // The lambda holds this, so it must not outlive the fixture. The host is noted before the
        // request starts, which puts failed attempts in the list too.
        return [this](std::string host) {
            hostsTried.push_back(host);
            return listAccounts(std::move(host), device.deviceId);
        };
    }

    // Declared before device, hence built first and destroyed last; the scripted store is in place
    // when the constructor pins the device.
    testing::ScriptedKeychain keychain;
    MultiHostDevice device{{"tovrin-a.local", "tovrin-b.local"}};
    // Written by the operations and not by resolution, so a host that was only verified is absent.
    // It keeps growing over several calls in one test.
    std::vector<std::string> hostsTried;
};

// A missing authority and an unreadable one get different kinds, trust and storage, so a locked
// keychain is not mistaken for a device that was never enrolled.
TEST_F(EndpointResolutionTest, AnAuthorityThatIsNotPinnedOrNotReadableFailsBeforeAnyRequest)
{
    // A second device is needed because the constructor has already pinned the fixture's own.
    MultiHostDevice unpinned{{"tovrin-c.local"}};
    const Target unpinnedTarget(unpinned.deviceId, {"tovrin-c.local"});
    Error notEnrolled = errorOf(withResolvedEndpoint(unpinnedTarget, false, listingAccounts()));
    EXPECT_EQ(notEnrolled.kind(), Error::Kind::trust);
    EXPECT_EQ(notEnrolled.message(), "This Tovrin has not established a secure connection yet");
    EXPECT_EQ(notEnrolled.status(), 0);

    // Affects the next keychain read alone, so it has to stand directly before the resolution that
    // is meant to meet it.
    keychain.store().answerNext(testing::ItemOperation::copyMatching, platform::security::errSecInteractionNotAllowed);
    Error locked = errorOf(resolvedHost(both()));
    EXPECT_EQ(locked.kind(), Error::Kind::storage);
    EXPECT_EQ(locked.message(), "Secure connection storage is temporarily unavailable");

    EXPECT_TRUE(hostsTried.empty());
    EXPECT_EQ(unpinned.requestCount() + device.requestCount(), 0u);
}

TEST_F(EndpointResolutionTest, AWorkingHostIsVerifiedOnceThenAnsweredFromTheCache)
{
    win("tovrin-a.local");
    // The single verification made by win() is the baseline; the cached answer below must not
    // raise it.
    const std::size_t verifications = device.requestCount();
    EXPECT_EQ(verifications, 1u);
    // The recorded host is matched without regard to letter case or position: tovrin-b.local comes
    // first in the list, yet the cached tovrin-a.local is returned, spelled as it was recorded.
    EXPECT_EQ(runToEnd(loop, resolvedHost(target({"tovrin-b.local", "TOVRIN-A.local"}))), "tovrin-a.local");
    EXPECT_EQ(device.requestCount(), verifications);

    // The record is found by device id, so an empty host list is enough. The second call below
    // shows that invalidating with nothing recorded does no harm.
    runToEnd(loop, invalidateResolvedHost(target({})));
    EXPECT_EQ(winner(), std::nullopt);
    runToEnd(loop, invalidateResolvedHost(target({})));
    EXPECT_EQ(runToEnd(loop, resolvedHost(target({"tovrin-b.local"}))), "tovrin-b.local");
}

TEST_F(EndpointResolutionTest, RefusedHostsBecomeErrorsOfTheirKindAndUnreachableOnesConnectivity)
{
    // The first two hosts answer but fail the identity check in different ways, by id and by
    // authority, and each way has its own message.
    device.addImpostorWithOtherId("impostor.local", "another-device");
    device.addImpostorWithOtherAuthority("stranger.local");
    // This host is reachable and replies with an error, whose text is passed on; gone.local gives
    // no reply at all and so counts as unreachable.
    device.addHost("broken.local").replyTo("system.discoveryInfo", {DeviceReply::error(500, "Internal failure")});
    device.addHost("gone.local").replyTo("system.discoveryInfo", {testing::droppedConnection()});
    struct Case {
        std::string host;
        Error::Kind kind;
        std::string message;
    };
    // Each row offers a single host, so no other host can step in and hide the refusal.
    for (const auto& c : std::vector<Case>{
             {"impostor.local", Error::Kind::trust,
              "This Tovrin\u2019s security identity changed. Remove it and add it again to reconnect"},
             {"stranger.local", Error::Kind::trust, trustFailedMessage},
             {"broken.local", Error::Kind::protocolFailure, "Internal failure"},
             {"gone.local", Error::Kind::connectivity, "Could not reach this Tovrin"},
         }) {
        Error error = errorOf(resolvedHost(target({c.host})));
        EXPECT_EQ(error.kind(), c.kind) << c.host;
        EXPECT_EQ(error.message(), c.message) << c.host;
        // Zero even for broken.local, whose reply carried 500: the status of a failed verification
        // is not handed on to the caller.
        EXPECT_EQ(error.status(), 0) << c.host;
    }
    EXPECT_EQ(winner(), std::nullopt);
}

TEST_F(EndpointResolutionTest, ADroppedConnectionEvictsTheHostAndRetriesOnAnother)
{
    win("tovrin-a.local");
    // Just the account list drops. Discovery keeps answering, so the failure arises in the
    // operation and not in resolution.
    device.host("tovrin-a.local").replyTo("user.listAccounts", {testing::droppedConnection()});

    // With false, a second attempt is allowed: the cached tovrin-a.local drops the call and is
    // evicted, resolution then verifies tovrin-b.local, and the operation runs again there.
    auto accounts = runToEnd(loop, withResolvedEndpoint(both(), false, listingAccounts()));
    ASSERT_EQ(accounts.size(), 1u);
    EXPECT_EQ(accounts[0].name, "Ada");
    EXPECT_EQ(hostsTried, (std::vector<std::string>{"tovrin-a.local", "tovrin-b.local"}));
    EXPECT_EQ(winner(), "tovrin-b.local");
}

TEST_F(EndpointResolutionTest, ASingleAttemptOperationIsNotRetried)
{
    win("tovrin-a.local");
    device.host("tovrin-a.local").replyTo("user.listAccounts", {testing::droppedConnection()});

    // With true the operation runs once, because a dropped connection does not tell whether the
    // device already acted on the request. The host is still evicted, so the next call starts with
    // a new resolution.
    Error error = errorOf(withResolvedEndpoint(both(), true, listingAccounts()));
    EXPECT_EQ(error.kind(), Error::Kind::connectivity);
    // Names the host, since this is the operation's own error; a resolution that finds no host
    // speaks of "this Tovrin" instead.
    EXPECT_EQ(error.message(), "Could not reach tovrin-a.local");
    EXPECT_EQ(hostsTried, std::vector<std::string>{"tovrin-a.local"});
    EXPECT_EQ(winner(), std::nullopt);
}

TEST_F(EndpointResolutionTest, FailuresOtherThanConnectivityOrTrustAreNeitherRetriedNorEvicted)
{
    // The third entry has the wording of a connectivity failure but another kind, which shows that
    // the decision rests on the kind and not on the message.
    const std::vector<Error> failures{
        Error(401, "Unauthorized", Error::Kind::server),
        Error(0, "Secure connection storage is temporarily unavailable", Error::Kind::storage),
        Error(0, "Could not reach tovrin-a.local", Error::Kind::protocolFailure),
    };
    // Recorded once for all passes; each pass relies on the one before having left the winner in
    // place.
    win("tovrin-a.local");
    for (const auto& failure : failures) {
        int runs = 0;
        Error error = errorOf(withResolvedEndpoint(both(), false, [&](std::string) -> asio::awaitable<int> {
            ++runs;
            throw failure;
        }));
        EXPECT_EQ(runs, 1) << failure.message();
        EXPECT_EQ(error.kind(), failure.kind());
        EXPECT_EQ(error.status(), failure.status());
        EXPECT_EQ(error.message(), failure.message());
        EXPECT_EQ(winner(), "tovrin-a.local");
    }

    // A real 401 of the device, too.
    device.host("tovrin-a.local").replyTo("user.listAccounts", {DeviceReply::error(401, "Unauthorized")});
    EXPECT_TRUE(errorOf(withResolvedEndpoint(both(), false, listingAccounts())).isAuthError());
    // One entry, as the lambda in the loop above counts its runs but does not note hosts.
    EXPECT_EQ(hostsTried, std::vector<std::string>{"tovrin-a.local"});
}

TEST_F(EndpointResolutionTest, AWinnerThatFailsTrustIsForgottenButTheCallIsNotRetried)
{
    win("tovrin-a.local");
    // After an address change, another server with an authority of its own answers there.
    device.addImpostorWithOtherAuthority("tovrin-a.local");

    // The cached winner is used without a new verification, so the foreign authority comes to
    // light in the operation's own connection. That is why tovrin-a.local appears in hostsTried.
    Error error = errorOf(withResolvedEndpoint(both(), false, listingAccounts()));
    EXPECT_EQ(error.kind(), Error::Kind::trust);
    EXPECT_EQ(error.message(), trustFailedMessage);
    EXPECT_EQ(error.status(), 0);
    EXPECT_EQ(hostsTried, std::vector<std::string>{"tovrin-a.local"});
    EXPECT_EQ(winner(), std::nullopt);

    // With the record gone, this call resolves anew. tovrin-a.local is still answered by the
    // impostor and is refused during verification, so the operation runs on tovrin-b.local and
    // adds just that one entry.
    auto accounts = runToEnd(loop, withResolvedEndpoint(both(), false, listingAccounts()));
    ASSERT_EQ(accounts.size(), 1u);
    EXPECT_EQ(hostsTried, (std::vector<std::string>{"tovrin-a.local", "tovrin-b.local"}));
    EXPECT_EQ(winner(), "tovrin-b.local");
}

TEST_F(EndpointResolutionTest, ARetryHostThatFailsTrustIsForgottenToo)
{
    win("tovrin-a.local");
    Error error = errorOf(withResolvedEndpoint(both(), false, [&](std::string host) -> asio::awaitable<int> {
        hostsTried.push_back(host);
        // A connectivity failure is needed first, as it is what brings about the second attempt;
        // the trust failure then strikes the host that the second resolution has just recorded.
        if (host == "tovrin-a.local")
            throw Error(0, "Could not reach tovrin-a.local", Error::Kind::connectivity);
        throw Error(0, trustFailedMessage, Error::Kind::trust);
    }));
    EXPECT_EQ(error.kind(), Error::Kind::trust);
    EXPECT_EQ(hostsTried, (std::vector<std::string>{"tovrin-a.local", "tovrin-b.local"}));
    // Empty although the second resolution had recorded tovrin-b.local, so eviction applies to the
    // second attempt as well.
    EXPECT_EQ(winner(), std::nullopt);
}

TEST_F(EndpointResolutionTest, WithNoOtherHostTheRetryReportsTheDeviceUnreachable)
{
    win("tovrin-a.local");
    device.host("tovrin-a.local").replyTo("user.listAccounts", {testing::droppedConnection()});

    // The failed host is left out of the second resolution, and this target has no other. The
    // caller then gets the resolution's error about the device, not the operation's error about
    // tovrin-a.local.
    Error error = errorOf(withResolvedEndpoint(target({"tovrin-a.local"}), false, listingAccounts()));
    EXPECT_EQ(error.kind(), Error::Kind::connectivity);
    EXPECT_EQ(error.message(), "Could not reach this Tovrin");
    EXPECT_EQ(hostsTried, std::vector<std::string>{"tovrin-a.local"});
    EXPECT_EQ(winner(), std::nullopt);
}

TEST_F(EndpointResolutionTest, BothAttemptsFailingEvictBothHostsAndReportTheSecond)
{
    win("tovrin-a.local");
    device.host("tovrin-a.local").replyTo("user.listAccounts", {testing::droppedConnection()});
    // Discovery on tovrin-b.local still works, so the host is verified and recorded before its own
    // account list drops. There is no third attempt.
    device.host("tovrin-b.local").replyTo("user.listAccounts", {testing::droppedConnection()});

    Error error = errorOf(withResolvedEndpoint(both(), false, listingAccounts()));
    EXPECT_EQ(error.message(), "Could not reach tovrin-b.local");
    EXPECT_EQ(hostsTried, (std::vector<std::string>{"tovrin-a.local", "tovrin-b.local"}));
    EXPECT_EQ(winner(), std::nullopt);
}

TEST_F(EndpointResolutionTest, ASecondResolutionRefusedForTrustReportsTheRefusal)
{
    device.addImpostorWithOtherAuthority("stranger.local");
    win("tovrin-a.local");
    device.host("tovrin-a.local").replyTo("user.listAccounts", {testing::droppedConnection()});

    // Once tovrin-a.local has dropped, only stranger.local is left, and it is refused for its
    // authority. That refusal replaces the earlier connectivity error, so a wrong identity is not
    // reported as an unreachable device.
    Error error = errorOf(withResolvedEndpoint(target({"tovrin-a.local", "stranger.local"}), false, listingAccounts()));
    EXPECT_EQ(error.kind(), Error::Kind::trust);
    EXPECT_EQ(error.message(), trustFailedMessage);
}

TEST_F(EndpointResolutionTest, EvictionIgnoresLetterCaseAndSparesANewerWinner)
{
    // The working host as the device was first reached, in other letters than the failed one.
    win("TOVRIN-A.local");
    // A single attempt, so no second resolution can touch the record; if it is empty afterwards,
    // the eviction matched "tovrin-a.local" to the recorded "TOVRIN-A.local".
    EXPECT_EQ(errorOf(withResolvedEndpoint(target({"tovrin-a.local"}), true, [](std::string) -> asio::awaitable<int> {
                          throw Error(0, "Could not reach tovrin-a.local", Error::Kind::connectivity);
                      })).kind(),
              Error::Kind::connectivity);
    EXPECT_EQ(winner(), std::nullopt);

    // Another resolution records tovrin-b.local while the operation on tovrin-a.local runs.
    win("tovrin-a.local");
    auto accounts = runToEnd(loop, withResolvedEndpoint(both(), false, [&](std::string host) -> asio::awaitable<int> {
        hostsTried.push_back(host);
        if (host == "tovrin-a.local") {
            // The second argument leaves tovrin-a.local out, so tovrin-b.local is recorded before
            // the throw. Eviction has to compare the failed host with the record instead of
            // clearing whatever it finds.
            co_await resolveEndpoint(both(), "tovrin-a.local");
            throw Error(0, "Could not reach tovrin-a.local", Error::Kind::connectivity);
        }
        co_return 7;
    }));
    EXPECT_EQ(accounts, 7);
    EXPECT_EQ(winner(), "tovrin-b.local");
}

TEST_F(EndpointResolutionTest, AfterAnInvalidationMeanwhileTheRetryStillLeavesTheFailedHostOut)
{
    win("tovrin-a.local");
    auto answer = runToEnd(loop, withResolvedEndpoint(both(), false, [&](std::string host) -> asio::awaitable<int> {
        hostsTried.push_back(host);
        if (host == "tovrin-a.local") {
            // Empties the record before the failure, so eviction finds nothing to remove. The call
            // itself must remember which host failed, or the second resolution could choose
            // tovrin-a.local again.
            co_await invalidateResolvedHost(both());
            throw Error(0, "Could not reach tovrin-a.local", Error::Kind::connectivity);
        }
        co_return 7;
    }));
    EXPECT_EQ(answer, 7);
    EXPECT_EQ(hostsTried, (std::vector<std::string>{"tovrin-a.local", "tovrin-b.local"}));
    EXPECT_EQ(winner(), "tovrin-b.local");
}

TEST_F(EndpointResolutionTest, ACancelledRunEndsInCancellationAndEvictsNothing)
{
    win("tovrin-a.local");
    device.host("tovrin-a.local").replyTo("user.listAccounts", {testing::neverAnswered()});

    // Held as a Task, since the call has to be cancelled from outside while its request is
    // pending.
    Task<std::vector<Account>> call(loop.get_executor(), withResolvedEndpoint(both(), false, listingAccounts()));
    // After the verification of tovrin-a.local, the stalled request.
    ASSERT_TRUE(testing::runUntil(loop, [&] { return device.host("tovrin-a.local").received().size() == 2; }));
    call.cancel();
    ASSERT_TRUE(testing::runUntil(loop, [&] { return call.isFinished(); }));
    EXPECT_THROW(call.result(), CancellationError);
    EXPECT_EQ(hostsTried, std::vector<std::string>{"tovrin-a.local"});
    // A cancellation tells nothing about the host's condition, so the working host stays recorded.
    EXPECT_EQ(winner(), "tovrin-a.local");
}

}
}
