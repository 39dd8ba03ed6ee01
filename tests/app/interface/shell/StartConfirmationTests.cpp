/*
 * Drives a start's confirmation on hand-moved timers, with a lambda that tells whether the start
 * shows and a counter for its confirmations. The cases cover the 20 seconds it has to last, the
 * asking that goes on afterwards, and the shortcut at a quit.
 */
#include "app/interface/shell/StartConfirmation.h"
#include "tests/app/interface/bridge/ManualTimers.h"

#include <gtest/gtest.h>

namespace tovrin::interface {
namespace {

using namespace std::chrono_literals;

TEST(StartConfirmationTest, ConfirmsOnceOnlyWhenTheStartShowsAfterItHasLasted)
{
    testing::ManualTimers timers;
    bool shown = true;
    int confirmed = 0;
    StartConfirmation confirmation(timers, [&] { return shown; }, 20s, [&] { ++confirmed; });
    timers.advance(19s);
    EXPECT_EQ(confirmed, 0) << "shown, not lasted yet";
    shown = false;
    // 19s + 1s reach the 20s, and five retries find nothing shown: none of them may end the
    // asking.
    timers.advance(1s + 5 * StartConfirmation::retry);
    EXPECT_EQ(confirmed, 0) << "lasted, but no longer shown";
    shown = true;
    timers.advance(StartConfirmation::retry);
    EXPECT_EQ(confirmed, 1);
    timers.advance(60s);
    EXPECT_EQ(confirmed, 1) << "confirmed once";
}

TEST(StartConfirmationTest, AStartThatNeverShowsNeverConfirmsNotEvenAtItsQuit)
{
    testing::ManualTimers timers;
    int confirmed = 0;
    StartConfirmation confirmation(timers, [] { return false; }, 20s, [&] { ++confirmed; });
    timers.advance(600s);
    confirmation.confirmIfShown();
    EXPECT_EQ(confirmed, 0);
}

TEST(StartConfirmationTest, AQuitOfAStartThatShowsConfirmsItBeforeItHasLasted)
{
    testing::ManualTimers timers;
    int confirmed = 0;
    StartConfirmation confirmation(timers, [] { return true; }, 20s, [&] { ++confirmed; });
    timers.advance(5s);
    confirmation.confirmIfShown();
    EXPECT_EQ(confirmed, 1);
    // The 20s mark passes in this minute and must not count a second time.
    timers.advance(60s);
    EXPECT_EQ(confirmed, 1) << "confirmed once";
}

}
}
