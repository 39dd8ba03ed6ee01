/*
 * Checks a flag that follows its source up only after a delay but down at once, on timers moved by
 * hand. The callback counts changes of the flag's value, not of its source.
 */
#include "app/interface/bridge/DelayedFlag.h"
#include "tests/app/interface/bridge/ManualTimers.h"

#include <gtest/gtest.h>

namespace tovrin::interface {
namespace {

using namespace std::chrono_literals;

class DelayedFlagTest : public ::testing::Test {
protected:
    testing::ManualTimers timers;
    int changes = 0;
    DelayedFlag flag{timers, DelayedFlag::statusProgressDelay, [this] { ++changes; }};
};

TEST_F(DelayedFlagTest, RisesOnlyAfterTheDelay)
{
    flag.setSource(true);
    timers.advance(399ms);
    EXPECT_FALSE(flag.value());
    // 399 + 1 ms reaches the delay exactly, and that is enough.
    timers.advance(1ms);
    EXPECT_TRUE(flag.value());
    EXPECT_EQ(changes, 1);
}

TEST_F(DelayedFlagTest, FallsAtOnceAndAShortRiseNeverShows)
{
    flag.setSource(true);
    timers.advance(400ms);
    flag.setSource(false);
    EXPECT_FALSE(flag.value());
    EXPECT_EQ(changes, 2);

    flag.setSource(true);
    timers.advance(300ms);
    flag.setSource(false);
    timers.advance(1s);
    EXPECT_FALSE(flag.value());
    EXPECT_EQ(changes, 2);
}

TEST_F(DelayedFlagTest, TheSameSourceAgainDoesNotRestartTheWait)
{
    flag.setSource(true);
    timers.advance(300ms);
    flag.setSource(true);
    // 300 + 100 ms completes the wait begun by the first call; a restarted one would last until
    // 700 ms.
    timers.advance(100ms);
    EXPECT_TRUE(flag.value());
}

}
}
