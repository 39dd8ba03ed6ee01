/*
 * Expires a login through expireSession and checks what becomes of it in memory, in storage, in
 * the connection state and on a fake notification server. The tests start the server before the
 * state, sign in, and then expire that same login, since a different one is ignored. The
 * notifiedExpired set links the steps: an expiry marks the device there, a later sign-in takes the
 * mark away, and while it stands a further expiry is silent. Session, connection state and mark
 * are settled before the notification is sent, so a slow or absent server cannot hold them back.
 */
#include "tests/app/state/AppStateAccountsTest.h"

#include "platform/log/Logger.h"
#include "tests/support/FakeNotificationServer.h"
#include "tests/support/PrivateSessionBus.h"
#include "tests/support/Replaced.h"

namespace tovrin {
namespace {

using namespace std::chrono_literals;
using testing::AppStateAccountsTest;
using testing::FakeNotificationServer;
using testing::runOnOwnLoop;
using testing::runToEnd;
using testing::runUntil;

class AppStateSessionExpiryTest : public AppStateAccountsTest {
protected:
    void SetUp() override
    {
        // A fatal failure in SetUp keeps the test body from running, so a machine without the bus
        // reports the bus's own reason rather than notifications that did not arrive.
        auto& bus = testing::PrivateSessionBus::shared();
        ASSERT_TRUE(bus.running()) << "no private session bus: " << bus.failure();
    }

    // A start that fails is only recorded here and yields null, because a fatal assertion cannot
    // be used in a function that returns a value. Callers therefore assert the pointer before they
    // use it.
    std::unique_ptr<FakeNotificationServer> serve(FakeNotificationServer::Options options = {})
    {
        std::string whyNot;
        auto server = FakeNotificationServer::start(options, whyNot);
        EXPECT_TRUE(server) << whyNot;
        return server;
    }

    // Saved under Ana's name on a Tovrin kelpa, or `userName`.
    void startNamed(const std::string& userName = "Ana")
    {
        // The record is saved before start(), so the state comes up with this name and model
        // already in its configuration.
        auto named = saved();
        named.userName = userName;
        named.model = "Tovrin kelpa";
        save({named});
        start();
    }

    Tovrind::Session signedIn()
    {
        // The access time ends one hour ahead (3'600'000 ms) on the test clock, so when a test
        // expires the login it is the call that ends it, not the time.
        const auto session = accounts.signIn(tovrin.deviceId, "7", clock.millisecondsSince1970() + 3'600'000);
        EXPECT_TRUE(runToEnd(loop, state->storeSession(session, tovrin.deviceId)));
        return session;
    }

    // The session goes along because expireSession acts only when it is the device's current
    // login. The call runs to its end, so checks can follow directly.
    void expire(const Tovrind::Session& session) { runToEnd(loop, state->expireSession(tovrin.deviceId, session)); }

    // The sentence around a title of the app's own ("your device"), or around a device's `name`,
    // which stands isolated in it.
    static std::string body(const std::string& title)
    {
        return "Your login session for " + title + " has expired. Open Tovrin to reconnect.";
    }
    // U+2068 opens a directional isolate and U+2069 closes it, so a name written right to left
    // cannot reorder the words around it.
    static std::string bodyNaming(const std::string& name) { return body("\u2068" + name + "\u2069"); }
};

TEST_F(AppStateSessionExpiryTest, AnExpiryEndsTheSessionAndIsToldOncePerLogin)
{
    auto server = serve();
    ASSERT_TRUE(server);
    startNamed();
    const auto session = signedIn();
    expire(session);
    EXPECT_FALSE(state->sessions->contains(tovrin.deviceId));
    EXPECT_EQ(stored(), std::nullopt);
    EXPECT_EQ(connection(), ConnectionState::expired);
    EXPECT_TRUE(savedRecord()) << "the device stays saved";
    auto shown = server->notifications();
    ASSERT_EQ(shown.size(), 1u);
    EXPECT_EQ(shown[0].summary, "Session expired");
    EXPECT_EQ(shown[0].body, bodyNaming("Ana\u2019s Tovrin kelpa"));

    // A second rejection of the same login finds nothing to expire.
    expire(session);
    // The same login back in memory without a sign-in expires silently.
    state->sessions.mutate([&](auto& all) { all.insert_or_assign(tovrin.deviceId, session); });
    // The mark from the first expiry is still set, as no sign-in went through storeSession, so the
    // count below stays at 1.
    expire(session);
    EXPECT_EQ(connection(), ConnectionState::expired);
    EXPECT_EQ(server->notifications().size(), 1u);

    // After a new sign-in the next expiry is told again, in place of the first notification.
    expire(signedIn());
    // The fake server lists each request, so a replacement is a second entry here; its replacesId
    // of 1 points at the first notification.
    shown = server->notifications();
    ASSERT_EQ(shown.size(), 2u);
    EXPECT_EQ(shown[1].replacesId, 1u);
}

TEST_F(AppStateSessionExpiryTest, TheNotificationNamesTheDeviceAsItIsSavedNow)
{
    struct Case {
        const char* name;
        bool bodyMarkup;
        bool forgotten;
        std::string body;
    };
    const Case cases[] = {
        {"markup server", true, false, bodyNaming("Ana &amp; &lt;Bo&gt;\u2019s Tovrin kelpa")},
        {"plain server", false, false, bodyNaming("Ana & <Bo>\u2019s Tovrin kelpa")},
        {"no longer saved", false, true, body("your device")},
    };
    startNamed("Ana & <Bo>");
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // Each case has a server of its own, so its list starts empty and one entry is expected
        // each time.
        auto server = serve({.bodyMarkup = c.bodyMarkup});
        ASSERT_TRUE(server);
        // Signing in again clears the mark left by the case before; without it the second and
        // third cases would expire silently.
        const auto session = signedIn();
        // The record is removed between sign-in and expiry, which shows that the name is looked up
        // when the session expires. The removal lasts, so this case has to come last.
        if (c.forgotten)
            state->config.mutate([&](Config& config) { config.remove(tovrin.deviceId); });
        expire(session);
        const auto shown = server->notifications();
        ASSERT_EQ(shown.size(), 1u);
        EXPECT_EQ(shown[0].body, c.body);
    }
}

TEST_F(AppStateSessionExpiryTest, ADevicesNameCanNeitherReverseNorBreakNorCrowdOutTheSentence)
{
    struct Case {
        const char* name;
        std::string userName;
        std::string model;
        std::string body;
    };
    const Case cases[] = {
        {"right-to-left override in the model", "Ana", "Tovrin \u202Ekelpa",
         bodyNaming("Ana\u2019s Tovrin kelpa")},
        {"NUL and line feed in the user name", std::string("Ana\0Bo\n", 7), "Tovrin kelpa",
         bodyNaming("Ana Bo \u2019s Tovrin kelpa")},
        {"lines of the user name", "Ada\nSecond line\r\nThird", "Tovrin kelpa",
         bodyNaming("Ada Second line Third\u2019s Tovrin kelpa")},
        {"a name of 10 000 characters", std::string(10'000, 'A'), "Tovrin kelpa",
         bodyNaming(std::string(63, 'A') + "\u2026")},
        {"a long name cut before its last letter with marks", std::string(62, 'A') + "e\u0301\u0301x", "Tovrin kelpa",
         bodyNaming(std::string(62, 'A') + "e\u0301\u0301\u2026")},
        {"a name of 64 characters, whole", std::string(49, 'A'), "Tovrin kelpa",
         bodyNaming(std::string(49, 'A') + "\u2019s Tovrin kelpa")},
    };
    startNamed();
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        auto server = serve();
        ASSERT_TRUE(server);
        state->config.mutate([&](Config& config) {
            config.update(tovrin.deviceId, [&](SavedDevice& device) {
                device.userName = c.userName;
                device.model = c.model;
            });
        });
        // The sign-in comes after the record was changed and clears the previous case's mark, so
        // each name gets a notification.
        expire(signedIn());
        const auto shown = server->notifications();
        ASSERT_EQ(shown.size(), 1u);
        EXPECT_EQ(shown[0].body, c.body);
    }
}

TEST_F(AppStateSessionExpiryTest, SharesThatStayMountedAreLoggedAndTheUserIsStillTold)
{
    auto server = serve();
    ASSERT_TRUE(server);
    startNamed();
    const auto session = signedIn();
    state->connectionHosts.mutate([&](auto& hosts) { hosts.insert_or_assign(tovrin.deviceId, host); });
    // A busy volume refuses to be unmounted, so the expiry meets a failure halfway and still has
    // to finish.
    fileSystem->makeBusy(mountShare("docs"));
    std::vector<std::string> logged;
    // The sink writes to logged by reference; logged is declared first and so outlives it.
    const testing::Replaced sink(&platform::log::redirect, [&](const platform::log::Record& record) { logged.push_back(record.message); });
    expire(session);

    EXPECT_EQ(connection(), ConnectionState::expired);
    EXPECT_EQ(server->notifications().size(), 1u);
    const auto failures = std::ranges::count_if(
        logged, [](const std::string& line) { return line.starts_with("Expired-session unmount failed: device="); });
    EXPECT_EQ(failures, 1);
}

TEST_F(AppStateSessionExpiryTest, ARejectionOfAnotherLoginChangesNothing)
{
    auto server = serve();
    ASSERT_TRUE(server);
    startNamed();
    const auto session = signedIn();
    auto other = session;
    // Device and account stay the same; a different device token alone makes it another login.
    other.deviceToken = "another";
    expire(other);
    // Now the session is the right one, but a sign-out is under way, and that too makes the expiry
    // do nothing.
    state->disconnecting.mutate([&](auto& ids) { ids.insert(tovrin.deviceId); });
    expire(session);
    state->disconnecting.mutate([&](auto& ids) { ids.erase(tovrin.deviceId); });

    EXPECT_EQ(state->sessions->at(tovrin.deviceId), session);
    EXPECT_EQ(stored(), session);
    EXPECT_EQ(connection(), ConnectionState::connected);
    EXPECT_TRUE(state->notifiedExpired->empty());
    EXPECT_EQ(server->calls(), 0u);
}

TEST_F(AppStateSessionExpiryTest, AHungNotificationServerDoesNotHoldTheExpiry)
{
    auto server = serve({.hung = true});
    ASSERT_TRUE(server);
    startNamed();
    // signedIn() is evaluated first and runs the loop to its own end, so the login is stored
    // before the expiry starts.
    Task<void> expiry(loop.get_executor(), state->expireSession(tovrin.deviceId, signedIn()));
    ASSERT_TRUE(runUntil(loop, [&] { return server->calls() == 1; }));
    EXPECT_EQ(connection(), ConnectionState::expired);
    EXPECT_EQ(stored(), std::nullopt);
    EXPECT_TRUE(state->notifiedExpired->contains(tovrin.deviceId));
    // The server does not reply, so the expiry stops waiting within 5 seconds of test time and
    // ends without an error.
    clock.advance(5s);
    ASSERT_TRUE(expiry.isFinished());
    EXPECT_NO_THROW(expiry.result());
}

TEST_F(AppStateSessionExpiryTest, WithoutABundleIdentifierNothingIsAskedButTheExpiryCounts)
{
    auto server = serve();
    ASSERT_TRUE(server);
    startNamed();
    auto nameless = platform::bundle::Bundle::built();
    nameless.identifier.clear();
    const testing::Replaced mainBundle(&platform::bundle::Bundle::replaceMain, nameless);
    expire(signedIn());
    EXPECT_EQ(server->calls(), 0u);
    // The device is marked although nothing was sent, so the mark means that the expiry was dealt
    // with, not that a notification was shown.
    EXPECT_TRUE(state->notifiedExpired->contains(tovrin.deviceId));
    EXPECT_EQ(connection(), ConnectionState::expired);
}

}
}
