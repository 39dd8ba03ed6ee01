/*
 * Asks the device to share the account's home folder and checks when that leads to a mount run.
 * enableHomeShare needs a session, an enabled access read for the same account, and a known host;
 * it then sends files.addShare. When the reply is lost, the device's share list decides whether
 * the folder was added after all. Success starts a synchronisation in the foreground, while a
 * failure reaches the caller as an error and mounts nothing.
 */
#include "tests/app/state/SharingDeviceTest.h"

#include "kit/api/requests/Error.h"
#include "tests/support/OperationError.h"

#include <atomic>
#include <future>
#include <memory>

namespace tovrin {
namespace {

using testing::DeviceReply;
using testing::ReplyGate;
using testing::runToEnd;
using testing::runUntil;

class AppStateHomeShareTest : public testing::SharingDeviceTest {
protected:
    AppStateHomeShareTest() { start(); }

    // Writes the access straight into the state, in place of a synchronisation reading it. The
    // home path given here is the one that files.addShare must carry and the share list is
    // compared with.
    void readAccess(const std::string& accountId, bool enabled)
    {
        state->sambaAccess.mutate([&](auto& all) {
            all.insert_or_assign(id, AppState::SambaAccess{.accountId = accountId, .enabled = enabled,
                                                           .username = "ada", .homePath = "/home/ada"});
        });
    }

    // The device's share list, listing these paths.
    void listPaths(const std::vector<std::string>& paths)
    {
        json::Json shares = json::Json::array();
        for (const auto& path : paths)
            shares.push_back({{"name", "Home"}, {"path", path}, {"sharename", "ada"}});
        answer("files.shares", shares.dump());
    }

    void enable() { runToEnd(loop, state->enableHomeShare(id)); }
};

TEST_F(AppStateHomeShareTest, NothingIsSentWithoutAReadAccessOfTheSessionsAccount)
{
    struct Case {
        const char* name;
        bool session;
        std::optional<std::string> accessAccount;
        bool enabled;
    };
    // Each case takes away one condition and leaves the others met. In the last, the session
    // belongs to account 7 while the access was read for account 8.
    const Case cases[] = {
        {"no session", false, "7", true},
        {"no access read yet", true, std::nullopt, true},
        {"access disabled", true, "7", false},
        {"access read for another account", true, "8", true},
    };
    for (const auto& c : cases) {
        // Sessions and access are cleared each round, or the session of an earlier case would
        // still be there for a later one.
        state->sessions.mutate([](auto& sessions) { sessions.clear(); });
        if (c.session)
            storeSession();
        state->sambaAccess.mutate([](auto& all) { all.clear(); });
        if (c.accessAccount)
            readAccess(*c.accessAccount, c.enabled);
        EXPECT_NO_THROW(enable()) << c.name;
    }
    // A session and its access for a device of which no host is known.
    const std::string hostless = "hostless-device";
    state->sessions.mutate([&](auto& sessions) { sessions.insert_or_assign(hostless, storeSession()); });
    state->sambaAccess.mutate([&](auto& all) {
        all.insert_or_assign(hostless, AppState::SambaAccess{.accountId = "7", .enabled = true, .username = "ada",
                                                             .homePath = "/home/ada"});
    });
    EXPECT_NO_THROW(runToEnd(loop, state->enableHomeShare(hostless)));
    // Covers all the cases together, the device without a host included: not one of them sent a
    // request.
    EXPECT_EQ(requestsFor("files.addShare"), 0u);
    EXPECT_TRUE(state->mountsInProgress->empty());
}

TEST_F(AppStateHomeShareTest, AnAddedShareOrALostReplyWithTheHomeFolderListedMountsTheSharesInTheForeground)
{
    struct Case {
        const char* name;
        DeviceReply added;
        std::vector<std::string> listed;
    };
    // The first case leaves the home folder out of the list, which shows that a plain success does
    // not depend on the listing. In the second the reply is lost, and finding "/home/ada" in the
    // list counts as success.
    const Case cases[] = {
        {"added", DeviceReply::result("{}"), {"/srv/Photos"}},
        {"reply lost, home folder listed", testing::droppedConnection(), {"/srv/Photos", "/home/ada"}},
    };
    storeSession();
    readAccess("7", true);
    for (const auto& c : cases) {
        device.host("nas.local").replyTo("files.addShare", {c.added});
        listPaths(c.listed);
        const auto passwordReads = requestsFor("files.sharePassword");
        // The run's password read waits, so that the run is seen under way.
        ReplyGate password;
        device.host("nas.local").holdReplies("files.sharePassword", password);
        enable();
        EXPECT_TRUE(state->foregroundMounts->contains(id)) << c.name;
        password.open();
        ASSERT_TRUE(runUntil(loop, [&] { return state->mountsInProgress->empty(); })) << c.name;
        // One more password read means that one mount run took place.
        EXPECT_EQ(requestsFor("files.sharePassword"), passwordReads + 1) << c.name;
    }
    ASSERT_FALSE(requestsForBody("files.addShare").empty());
    EXPECT_EQ(json::Json::parse(requestsForBody("files.addShare").front()), (json::Json{{"path", "/home/ada"}}));
}

TEST_F(AppStateHomeShareTest, AFailureEndsTheRequestWithTheDevicesErrorAndNoSynchronisation)
{
    struct Case {
        const char* name;
        DeviceReply added;
        std::optional<std::vector<std::string>> listed;  // none: the listing fails
        std::string message;
        bool connectivity;
        std::size_t listings;
    };
    // A refusal is final, so the shares are not listed at all. After a lost reply they are listed
    // once, and the paths must match exactly: neither "/home/Ada" nor "/home/ada/" counts as
    // "/home/ada", and the connectivity error stands. If the listing fails too, it is the
    // listing's error that the caller gets.
    const Case cases[] = {
        {"refused", DeviceReply::error(500, "Disk full"), std::vector<std::string>{"/home/ada"}, "Disk full", false, 0},
        {"reply lost, home folder not listed exactly", testing::droppedConnection(),
         std::vector<std::string>{"/home/Ada", "/home/ada/"}, "", true, 1},
        {"reply lost, listing failed", testing::droppedConnection(), std::nullopt, "Listing down", false, 1},
    };
    storeSession();
    readAccess("7", true);
    for (const auto& c : cases) {
        device.host("nas.local").replyTo("files.addShare", {c.added});
        if (c.listed)
            listPaths(*c.listed);
        else
            device.host("nas.local").replyTo("files.shares", {DeviceReply::error(500, "Listing down")});
        const auto listings = requestsFor("files.shares");
        const auto error = testing::errorOf(loop, state->enableHomeShare(id));
        EXPECT_EQ(error.isConnectivityFailure(), c.connectivity) << c.name;
        // An empty message in the table means that the text of the lost connection is not
        // compared.
        if (!c.message.empty())
            EXPECT_EQ(error.message(), c.message) << c.name;
        EXPECT_EQ(requestsFor("files.shares") - listings, c.listings) << c.name;
        EXPECT_TRUE(state->mountsInProgress->empty()) << c.name;
    }
    EXPECT_TRUE(fileSystem->mounts().empty());
}

TEST_F(AppStateHomeShareTest, AShareAddedWhileTheDeviceIsSignedOutStartsNoSynchronisation)
{
    storeSession();
    readAccess("7", true);
    // The handler blocks while this thread keeps running the loop, so the two share an atomic flag
    // and a promise. Both are held by shared pointers. The future is a shared one because a plain
    // future would make the lambda impossible to copy.
    auto arrived = std::make_shared<std::atomic<bool>>(false);
    auto gate = std::make_shared<std::promise<void>>();
    device.host("nas.local").onProcedure("files.addShare", [arrived, opened = gate->get_future().share()](
                                                               const testing::ReceivedRequest&) {
        *arrived = true;
        opened.wait();
        return DeviceReply::result("{}");
    });
    Task<> enabling(loop.get_executor(), state->enableHomeShare(id));
    ASSERT_TRUE(runUntil(loop, [&] { return arrived->load(); }));
    // The sign-out mark is set after the request has reached the device and before its reply, so
    // the check made at the start has already passed.
    state->disconnecting.mutate([&](auto& ids) { ids.insert(id); });
    gate->set_value();
    runToEnd(loop, enabling);
    testing::runUntilIdle(loop);
    // The change count is compared, since an empty mountsInProgress would look the same after a
    // run that had started and ended.
    EXPECT_EQ(counter["mountsInProgress"], 0);
    EXPECT_EQ(requestsFor("user.get"), 0u);
}

}
}
