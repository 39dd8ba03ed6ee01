/*
 * Checks that a wake from sleep leads to one check five seconds later, on a manual clock that
 * makes the moment exact. The first fixture calls the wake callback that start() captured; the
 * derived one lets a fake logind send the signals. Both first get the start-up check out of the
 * way, so counting begins at one.
 */
#include "tests/app/state/AppStateSignedInTest.h"

#include "tests/support/FakeLogind.h"

namespace tovrin {
namespace {

using namespace std::chrono_literals;
using testing::ReplyGate;
using testing::runUntil;
using testing::runUntilIdle;

class AppStateWakeTest : public testing::AppStateSignedInTest {
protected:
    // Signed in, past the loop's first check: the next is a minute away.
    void startPastTheFirstCheck()
    {
        startSignedIn();
        clock.advance(10s);
        awaitCheckEnd();
        ASSERT_EQ(checks(), 1);
    }
};

TEST_F(AppStateWakeTest, EachWakeChecksFiveSecondsLaterUnlessACheckRuns)
{
    startPastTheFirstCheck();
    wake();
    // One millisecond short of the delay nothing may have started; the next millisecond starts the
    // check.
    clock.advance(5s - 1ms);
    EXPECT_EQ(checks(), 1);
    clock.advance(1ms);
    EXPECT_EQ(checks(), 2);
    awaitCheckEnd();

    // Two wakes: two checks, one after the other.
    wake();
    // The wakes at 0 s and 1 s fall due at 5 s and 6 s. The first check is awaited before the
    // second is due, since a running check would swallow it.
    clock.advance(1s);
    wake();
    clock.advance(4s);
    awaitCheckEnd();
    clock.advance(1s);
    awaitCheckEnd();
    EXPECT_EQ(checks(), 4);

    // A wake while a check runs adds nothing to it.
    ReplyGate user;
    // The held reply keeps the check running while the second wake falls due, so the count rises
    // from 4 to 5 and not to 6.
    device.holdReplies("user.get", user);
    wake();
    clock.advance(5s);
    ASSERT_TRUE(runUntil(loop, [&] { return user.held() == 1; }));
    wake();
    clock.advance(5s);
    user.open();
    awaitCheckEnd();
    EXPECT_EQ(checks(), 5);
}

class AppStateWakeLogindTest : public AppStateWakeTest {
protected:
    void SetUp() override
    {
        std::string whyNot;
        logind = testing::FakeLogind::start(testing::FakeLogind::Name::owned, whyNot);
        ASSERT_TRUE(logind) << "no private bus for logind: " << whyNot;
        // Has to be set before start(), which reads it to choose between logind and the test's own
        // callback.
        logindWakes = true;
    }

    std::unique_ptr<testing::FakeLogind> logind;
};

TEST_F(AppStateWakeLogindTest, ResumeFromLogindChecksAndSleepStartsNothing)
{
    startPastTheFirstCheck();
    ASSERT_TRUE(logind->waitForSleepWatcher()) << "the state does not watch PrepareForSleep";
    logind->prepareForSleep(true);
    // Without this, the count could stay at one merely because the signal had not arrived yet.
    logind->syncWithWatcher();
    runUntilIdle(loop);
    clock.advance(5s);
    EXPECT_EQ(checks(), 1) << "going to sleep is no wake";

    logind->prepareForSleep(false);
    logind->syncWithWatcher();
    runUntilIdle(loop);
    clock.advance(5s);
    EXPECT_EQ(checks(), 2);
    awaitCheckEnd();
}

}
}
