/*
 * Sends notifications over a private session bus to a fake server and compares the arguments that
 * arrive with those given to UserNotificationCenter. Each test starts the server it needs, with or
 * without body markup or as one that never answers, and runs the calls on the fixture's loop.
 * Besides the content, the tests cover replacing by identifier and what callers get when the
 * server is missing, leaves or hangs.
 */
#include "platform/notifications/UserNotificationCenter.h"

#include "tests/support/FakeNotificationServer.h"
#include "tests/support/ManualClockTest.h"
#include "tests/support/PrivateSessionBus.h"

#include <gtest/gtest.h>

namespace tovrin::platform::notifications {
namespace {

using namespace std::chrono_literals;
using testing::FakeNotificationServer;

class UserNotificationCenterTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        auto& bus = testing::PrivateSessionBus::shared();
        ASSERT_TRUE(bus.running()) << "no private session bus: " << bus.failure();
    }

    // Returns a value, so it can't use ASSERT_TRUE, which needs a void function. Callers assert on
    // the pointer before they use it. The server lasts as long as that pointer.
    std::unique_ptr<FakeNotificationServer> serve(FakeNotificationServer::Options options)
    {
        std::string whyNot;
        auto server = FakeNotificationServer::start(options, whyNot);
        EXPECT_TRUE(server) << whyNot;
        return server;
    }

    asio::io_context loop;
};

TEST_F(UserNotificationCenterTest, NotificationIsSentAsTheAppsOwnWithTheBodyAsWritten)
{
    struct Case {
        bool bodyMarkup;
        std::string sent;
    };
    // The body is escaped only for a server that reads markup; to another one the escapes would
    // show as text.
    const Case cases[] = {
        {true, "Ana &amp; &lt;Bo&gt; has expired."},
        {false, "Ana & <Bo> has expired."},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.bodyMarkup ? "markup server" : "plain server");
        auto server = serve({.bodyMarkup = c.bodyMarkup});
        ASSERT_TRUE(server);
        UserNotificationCenter center;
        testing::runToEnd(loop, center.add("expired-dev-1", "Session <expired>", "Ana & <Bo> has expired."));
        auto shown = server->notifications();
        ASSERT_EQ(shown.size(), 1u);
        EXPECT_EQ(shown[0].appName, "Tovrin");
        // In the notification protocol 0 asks for a new notification instead of replacing one.
        EXPECT_EQ(shown[0].replacesId, 0u);
        EXPECT_EQ(shown[0].appIcon, "");
        EXPECT_EQ(shown[0].summary, "Session <expired>") << "a summary is never markup";
        EXPECT_EQ(shown[0].body, c.sent);
        EXPECT_TRUE(shown[0].actions.empty());
        EXPECT_EQ(shown[0].hints, 0u);
        // -1 leaves it to the server how long the notification is shown.
        EXPECT_EQ(shown[0].expireTimeout, -1);
    }
}

TEST_F(UserNotificationCenterTest, ANulCutsNeitherTheSummaryNorTheBody)
{
    auto server = serve({});
    ASSERT_TRUE(server);
    UserNotificationCenter center;
    using namespace std::string_literals;
    // The s suffix keeps the text behind the NUL; a plain literal would end there before reaching
    // the center. D-Bus strings can't hold a NUL, so it is taken out and the rest closes up.
    testing::runToEnd(loop,
                      center.add("expired-dev-1", "Session\0 expired"s, "Your login session for Ana\0Bo has expired."s));
    const auto shown = server->notifications();
    ASSERT_EQ(shown.size(), 1u);
    EXPECT_EQ(shown[0].summary, "Session expired");
    EXPECT_EQ(shown[0].body, "Your login session for AnaBo has expired.");
}

TEST_F(UserNotificationCenterTest, NotificationReplacesTheOneLastShownUnderItsIdentifier)
{
    auto server = serve({});
    ASSERT_TRUE(server);
    UserNotificationCenter center;
    // The first two identifiers are new and replace nothing. The third call finds expired-a shown
    // under id 1 and replaces it, and the fourth does so again, so the id has to survive a
    // replacement.
    for (const char* identifier : {"expired-a", "expired-b", "expired-a", "expired-a"})
        testing::runToEnd(loop, center.add(identifier, "Session expired", identifier));
    auto shown = server->notifications();
    ASSERT_EQ(shown.size(), 4u);
    EXPECT_EQ(shown[0].replacesId, 0u);
    EXPECT_EQ(shown[1].replacesId, 0u);
    EXPECT_EQ(shown[2].replacesId, 1u);
    EXPECT_EQ(shown[3].replacesId, 1u);
}

TEST_F(UserNotificationCenterTest, AuthorizationNeedsANotificationServer)
{
    UserNotificationCenter center;
    // A missing server is an answer here, false, and not an exception; the center can ask again
    // once one has come.
    EXPECT_FALSE(testing::runToEnd(loop, center.requestAuthorization(AuthorizationOptions::alert)));
    auto server = serve({});
    ASSERT_TRUE(server);
    EXPECT_TRUE(testing::runToEnd(loop, center.requestAuthorization(AuthorizationOptions::alert)));
    // The server goes inside the coroutine, right before the notification is added. The lambda is
    // a temporary holding references, so the coroutine must end within this statement, as runToEnd
    // makes it do.
    EXPECT_THROW(testing::runToEnd(loop, [&]() -> asio::awaitable<void> {
                     server.reset();
                     co_await center.add("expired-a", "Session expired", "gone");
                 }()),
                 NotificationError);
}

TEST_F(UserNotificationCenterTest, HungServerFailsEachCallWithinItsLimit)
{
    // In place before the calls begin, so their time limits run on this clock.
    testing::ManualClock clock(loop);
    auto server = serve({.hung = true});
    ASSERT_TRUE(server);
    UserNotificationCenter center;
    // Both calls are under way at once, so one advance of the clock tests the limit of each.
    Task<bool> authorization(loop.get_executor(), center.requestAuthorization(AuthorizationOptions::alert));
    Task<void> notification(loop.get_executor(), center.add("expired-a", "Session expired", "stuck"));
    // The clock may move only when both calls have arrived; otherwise the test could time a call
    // the server never got.
    ASSERT_TRUE(testing::runUntil(loop, [&] { return server->calls() == 2; })) << "the calls did not reach the server";
    // 4.9 s leave both waiting and the next 100 ms reach the limit of 5 s.
    clock.advance(4900ms);
    EXPECT_FALSE(authorization.isFinished());
    EXPECT_FALSE(notification.isFinished());
    clock.advance(100ms);
    ASSERT_TRUE(authorization.isFinished());
    ASSERT_TRUE(notification.isFinished());
    // Unlike a missing server, one that hangs makes the authorization throw instead of answering
    // false.
    EXPECT_THROW(authorization.result(), NotificationError);
    EXPECT_THROW(notification.result(), NotificationError);
}

}
}
