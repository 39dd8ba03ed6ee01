/*
 * Checks the operation forms that take a Target, a device id with several candidate hosts, instead
 * of one fixed host. The fixture pins the device, stores a login and resolves host A as the
 * working one; tests then make A drop connections and count what reaches each host. A query moves
 * on to host B after a drop, while sign-in and addShare do not. Calls that need no answer, or
 * whose device has no pinned authority, must send nothing at all.
 */
#include "kit/api/identification/EndpointResolution.h"
#include "kit/api/operations/AuthenticatedMutations.h"
#include "kit/api/operations/AuthenticatedQueries.h"
#include "kit/api/operations/UnauthenticatedQueries.h"
#include "kit/api/requests/Error.h"
#include "kit/api/sessions/Keychain.h"
#include "kit/api/sessions/SessionOperations.h"
#include "tests/support/ManualClockTest.h"
#include "tests/support/MultiHostDevice.h"
#include "tests/support/OperationError.h"
#include "tests/support/RunLoop.h"

#include <gtest/gtest.h>

namespace tovrin::Tovrind {
namespace {

using testing::DeviceReply;
using testing::runToEnd;

DeviceReply dropped()
{
    DeviceReply reply;
    reply.dropConnection = true;
    return reply;
}

// The target forms on a device with two hosts, "tovrin-a.local" being the working one.
class TargetFormsTest : public testing::ManualClockTest {
protected:
    // The order matters: the device is pinned before it is resolved, and resolving with host A as
    // the sole candidate makes A the starting point for later calls. EXPECT is used because ASSERT
    // macros cannot return from a constructor.
    TargetFormsTest()
    {
        device.pin();
        EXPECT_TRUE(runToEnd(loop, Keychain::setSession(session, device.deviceId)));
        EXPECT_EQ(runToEnd(loop, resolvedHost(Target(device.deviceId, {"tovrin-a.local"}))), "tovrin-a.local");
    }

    std::size_t requestsFor(const std::string& host, const std::string& procedure) const
    {
        std::size_t count = 0;
        // Each comparison adds 0 or 1. The match is exact, so a request target with a query string
        // would not be counted.
        for (const auto& request : device.host(host).received())
            count += request.target == "/trpc/" + procedure;
        return count;
    }

    template <typename T>
    Error errorOf(asio::awaitable<T> operation)
    {
        return testing::errorOf(loop, std::move(operation));
    }

    // Members are initialized in this order, and target and session read device.deviceId, so
    // device must stay above them. The session expires one hour (3,600,000 ms) after the manual
    // clock's current time.
    testing::ScriptedKeychain keychain;
    testing::MultiHostDevice device{{"tovrin-a.local", "tovrin-b.local"}};
    const Target target{device.deviceId, {"tovrin-a.local", "tovrin-b.local"}};
    const Session session{device.deviceId, "ada", "access", clock.millisecondsSince1970() + 3'600'000, "device"};
};

TEST_F(TargetFormsTest, QueriesRunOnceMoreOnAnotherHostAfterADroppedConnection)
{
    device.host("tovrin-a.local").replyTo("files.sharePassword", {dropped()});
    device.host("tovrin-b.local").replyTo("files.sharePassword", {DeviceReply::result(R"("pw")")});
    EXPECT_EQ(runToEnd(loop, sharePassword(target, session)), "pw");
    // curl itself resends once on a reused connection that closed without answering, so host A
    // may see the request twice; the operation's own retry is the one on host B.
    EXPECT_GE(requestsFor("tovrin-a.local", "files.sharePassword"), 1u);
    EXPECT_EQ(requestsFor("tovrin-b.local", "files.sharePassword"), 1u);
}

TEST_F(TargetFormsTest, SignInAndAddingAShareAreNotRepeatedOnAnotherHost)
{
    for (const char* procedure : {"user.loginNative", "files.addShare"}) {
        device.host("tovrin-a.local").replyTo(procedure, {dropped()});
        device.host("tovrin-b.local").replyTo(procedure, {DeviceReply::result("true")});
    }
    EXPECT_EQ(errorOf(login(target, "ada", "secret", std::nullopt)).kind(), Error::Kind::connectivity);
    // Resolves host A again after the failed login, so that addShare also starts there and its
    // drop is really exercised.
    EXPECT_EQ(runToEnd(loop, resolvedHost(Target(device.deviceId, {"tovrin-a.local"}))), "tovrin-a.local");
    EXPECT_EQ(errorOf(addShare(target, session, "/home/ada")).kind(), Error::Kind::connectivity);
    EXPECT_GE(requestsFor("tovrin-a.local", "user.loginNative"), 1u);
    EXPECT_GE(requestsFor("tovrin-a.local", "files.addShare"), 1u);
    EXPECT_EQ(requestsFor("tovrin-b.local", "user.loginNative") + requestsFor("tovrin-b.local", "files.addShare"), 0u);
}

TEST_F(TargetFormsTest, AnEmptyResourceListIsAnsweredWithoutResolvingOrSending)
{
    // With the login gone and one target never pinned, going past the empty-list check would fail
    // in either call. Empty results therefore show that the check comes first.
    runToEnd(loop, Keychain::deleteSession(device.deviceId));
    const std::size_t before = device.requestCount();
    const Target unreachable("never-pinned", {"nowhere.local"});
    EXPECT_TRUE(runToEnd(loop, confirmedPhotoBackupResources(unreachable, session, "source-1", {})).empty());
    EXPECT_TRUE(runToEnd(loop, confirmedPhotoBackupResources(target, session, "source-1", {})).empty());
    EXPECT_EQ(device.requestCount(), before);
}

TEST_F(TargetFormsTest, ADeviceWithoutAPinnedAuthorityIsNotContacted)
{
    // Setup may already have sent requests, so the count is compared with this value instead of
    // zero. Host A itself is reachable; the unpinned device id is what stops both calls.
    const std::size_t before = device.requestCount();
    const Target unpinned("never-pinned", {"tovrin-a.local"});
    EXPECT_EQ(errorOf(user(unpinned, session)).kind(), Error::Kind::trust);
    EXPECT_EQ(errorOf(listAccounts(unpinned)).kind(), Error::Kind::trust);
    EXPECT_EQ(device.requestCount(), before);
}

}
}
