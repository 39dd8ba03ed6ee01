#include "app/interface/bridge/Breathing.h"
#include "tests/app/interface/bridge/ManualTimers.h"

#include <gtest/gtest.h>

namespace tovrin::interface {
namespace {

using namespace std::chrono_literals;

class BreathingTest : public ::testing::Test {
protected:
    testing::ManualTimers timers;
    int steps = 0;
    Breathing breathing{timers, [this] { ++steps; }};
};

// The curve an eased breath in and out draws: a ring at rest until its delay, fully in at the
// middle of a period, at rest again at its end, and the same in every period.
TEST_F(BreathingTest, TheCurveBreathesInAndOutOncePerPeriod)
{
    const struct {
        std::chrono::milliseconds elapsed;
        std::chrono::milliseconds delay;
        double pulse;
    } cases[] = {
        {0ms, 0ms, 0},          {300ms, 450ms, 0},   {450ms, 450ms, 0},  {750ms, 0ms, 0.5},
        {1500ms, 0ms, 1},       {1950ms, 450ms, 1},  {2250ms, 0ms, 0.5}, {3000ms, 0ms, 0},
        {4500ms + 150ms, 150ms, 1}, {6000ms, 0ms, 0},
    };
    for (const auto& c : cases)
        EXPECT_NEAR(Breathing::pulse(c.elapsed, c.delay), c.pulse, 1e-9)
            << c.elapsed.count() << " ms with a delay of " << c.delay.count() << " ms";
}

// Thirty steps a second from one timer while it runs; stopped, it wakes nothing and starts
// again from the curve's start.
TEST_F(BreathingTest, StepsThirtyTimesASecondOnlyWhileItRuns)
{
    timers.advance(1s);
    EXPECT_EQ(steps, 0);
    EXPECT_EQ(timers.pendingCount(), 0u);

    breathing.setRunning(true);
    timers.advance(Breathing::step * 30);
    EXPECT_EQ(steps, 30);
    EXPECT_EQ(breathing.elapsed(), Breathing::step * 30);
    EXPECT_EQ(timers.pendingCount(), 1u);

    // An hour on, the rings breathe as they would have.
    timers.advance(Breathing::step * 30 * 3600);
    EXPECT_LT(breathing.elapsed(), 2 * Breathing::period);
    EXPECT_NEAR(Breathing::pulse(breathing.elapsed(), 0ms),
                Breathing::pulse(Breathing::step * 30 * 3601, 0ms), 1e-9);

    breathing.setRunning(false);
    EXPECT_EQ(breathing.elapsed(), 0ms);
    EXPECT_EQ(timers.pendingCount(), 0u);
    timers.advance(1s);
    EXPECT_EQ(breathing.elapsed(), 0ms);

    breathing.setRunning(true);
    timers.advance(Breathing::step);
    EXPECT_EQ(breathing.elapsed(), Breathing::step);
}

}
}
