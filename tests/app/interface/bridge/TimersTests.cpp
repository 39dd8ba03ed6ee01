/*
 * Checks one-shot timers on a hand-driven clock and on the real event loop, where destroying the
 * returned handle must stop the action.
 */
#include "tests/app/interface/bridge/ManualTimers.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <gtest/gtest.h>

#include <string>

namespace tovrin::interface {
namespace {

using namespace std::chrono_literals;

TEST(TimersTest, ManualTimersRunDueActionsInDeadlineOrderAndNeverAStoppedOne)
{
    testing::ManualTimers timers;
    std::string ran;
    auto late = timers.singleShot(300ms, [&] { ran += "late "; });
    auto early = timers.singleShot(100ms, [&] { ran += "early "; });
    auto stopped = timers.singleShot(50ms, [&] { ran += "stopped "; });
    stopped.reset();

    timers.advance(99ms);
    EXPECT_EQ(ran, "");
    // 99 ms + 1 ms lands exactly on the 100 ms deadline: an action is due at its deadline, not
    // after it.
    timers.advance(1ms);
    EXPECT_EQ(ran, "early ");
    timers.advance(1s);
    EXPECT_EQ(ran, "early late ");
    EXPECT_EQ(timers.pendingCount(), 0u);
}

TEST(TimersTest, TheRealTimerFiresOnTheEventLoopUnlessDestroyed)
{
    bool fired = false;
    bool stoppedFired = false;
    auto timer = Timers::real().singleShot(1ms, [&] { fired = true; });
    Timers::real().singleShot(1ms, [&] { stoppedFired = true; }).reset();
    QElapsedTimer waited;
    waited.start();
    // The 10 s limit makes a timer that never fires fail the expectation below instead of hanging
    // the test.
    while (!fired && waited.elapsed() < 10'000)
        QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents, 50);
    EXPECT_TRUE(fired);
    EXPECT_FALSE(stoppedFired);
}

}
}
