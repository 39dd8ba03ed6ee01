/*
 * Checks sleeps, time limits and wall-clock reads, first on the fixture's manual clock, then on
 * the real one, and last on a SystemClock fed by a fake source. On the manual clock a due sleeper
 * is expected to have finished by the time advance returns, so those tests need no real waiting.
 * The fake source hands out alarm descriptors and signals them when its own time jumps, which lets
 * the last test imitate a suspend while the loop keeps running normally.
 */
#include "core/Clock.h"

#include "core/SystemClock.h"
#include "core/Task.h"
#include "core/TimeLimit.h"
#include "tests/support/ManualClockTest.h"

#include <gtest/gtest.h>

#include <sys/eventfd.h>
#include <unistd.h>

#include <vector>

namespace tovrin {
namespace {

using namespace std::chrono_literals;
using testing::ManualClockTest;
using testing::runToEnd;

TEST_F(ManualClockTest, SixtySecondSleepPassesOnlyWhenAdvancedAndAtOnce)
{
    // Real time, read apart from the manual clock, to show that a simulated minute takes less than
    // a real second.
    auto started = std::chrono::steady_clock::now();
    Task<void> sleeper(loop.get_executor(), sleepFor(60s));
    clock.advance(59s);
    EXPECT_FALSE(sleeper.isFinished());
    clock.advance(1s);
    EXPECT_TRUE(sleeper.isFinished());
    EXPECT_LT(std::chrono::steady_clock::now() - started, 1s);
}

TEST_F(ManualClockTest, SleepersWakeInDeadlineOrderAtTheirOwnInstants)
{
    std::vector<std::pair<int, Instant>> woken;
    auto sleeper = [&](Duration delay, int id) -> asio::awaitable<void> {
        co_await sleepFor(delay);
        // Reading the clock on waking shows that it stands at this sleeper's own deadline, start +
        // 10s or start + 150s, and not yet at the start + 200s where the single advance ends.
        woken.emplace_back(id, Clock::current().now());
    };
    Instant start = clock.now();
    // The longer sleep starts first, so the order of starting cannot pass for the order of
    // deadlines.
    Task<void> late(loop.get_executor(), sleeper(150s, 2));
    Task<void> early(loop.get_executor(), sleeper(10s, 1));
    clock.advance(200s);
    ASSERT_EQ(woken.size(), 2u);
    EXPECT_EQ(woken[0], std::make_pair(1, start + 10s));
    EXPECT_EQ(woken[1], std::make_pair(2, start + 150s));
    EXPECT_EQ(clock.now(), start + 200s);
}

TEST_F(ManualClockTest, TimeLimitAnswersTheValueOrNothing)
{
    Task<std::optional<int>> quick(loop.get_executor(), withTimeLimit(3s, testing::valueAfter(1s, 1)));
    Task<std::optional<int>> slow(loop.get_executor(), withTimeLimit(3s, testing::valueAfter(10s, 1)));
    // Exactly the limit: the quick value came at 1s, while the slow one, due at 10s, loses to the
    // limit at 3s.
    clock.advance(3s);
    EXPECT_EQ(runToEnd(loop, quick), 1);
    EXPECT_EQ(runToEnd(loop, slow), std::nullopt);
    EXPECT_EQ(clock.sleepers(), 0u) << "the losing wait is cancelled";
}

TEST_F(ManualClockTest, WallClockIsInjectable)
{
    // This is 2^53 + 1, which a double cannot hold, so a detour through floating point would
    // change it.
    clock.setMillisecondsSince1970(9007199254740993);
    EXPECT_EQ(Clock::current().millisecondsSince1970(), 9007199254740993);
}

TEST(RealClockTest, SleepsAndIsCancellable)
{
    asio::io_context loop;
    Task<void> shortSleep(loop.get_executor(), sleepFor(5ms));
    Task<void> longSleep(loop.get_executor(), sleepFor(1h));
    EXPECT_TRUE(testing::runUntil(loop, [&] { return shortSleep.isFinished(); }));
    longSleep.cancel();
    EXPECT_THROW(runToEnd(loop, longSleep), CancellationError);
    EXPECT_NO_THROW(shortSleep.result());
}

// A continuous clock that moves only when the test says so, while the machine's monotonic clock
// stands still: it jumps as it does across a suspend, and rings the alarms whose deadline passed.
class SuspendingSource final : public SystemClock::Source {
public:
    ~SuspendingSource() override
    {
        // Closes only the duplicates kept here; the descriptors handed out by alarmAt are left to
        // whoever asked for them.
        for (const auto& alarm : alarms_)
            ::close(alarm.ringer);
    }

    Instant now() const override { return now_; }

    int alarmAt(Instant deadline) override
    {
        const int alarm = ::eventfd(0, EFD_NONBLOCK | EFD_CLOEXEC);
        // A duplicate shares the eventfd's counter, so writing to it makes the returned descriptor
        // readable, and it stays usable even if the other one is closed first.
        alarms_.push_back({deadline, ::dup(alarm)});
        return alarm;
    }

    void suspend(Duration duration)
    {
        // Time moves before the alarms ring, so a waiter that wakes and reads now() finds its
        // deadline passed.
        now_ += duration;
        for (const auto& alarm : alarms_)
            if (alarm.deadline <= now_)
                EXPECT_EQ(::eventfd_write(alarm.ringer, 1), 0);
    }

private:
    struct Alarm {
        Instant deadline;
        int ringer;
    };
    Instant now_{std::chrono::hours(1)};
    std::vector<Alarm> alarms_;
};

TEST(SystemClockTest, AWaitEndsWhenItsDeadlinePassesWhileTheMachineSleeps)
{
    asio::io_context loop;
    auto source = std::make_shared<SuspendingSource>();
    SystemClock clock(source);
    Task<void> healthCheckInterval(loop.get_executor(), clock.sleep(60s));
    Task<void> later(loop.get_executor(), clock.sleep(2h));
    // Lets both sleeps begin before time jumps; one begun afterwards would count its duration from
    // the later instant.
    testing::runUntilIdle(loop);
    source->suspend(30s);
    testing::runUntilIdle(loop);
    EXPECT_FALSE(healthCheckInterval.isFinished());

    // The jumps add up to 3630s, past the 60s deadline but short of the two hours of the other
    // sleep.
    source->suspend(1h);
    EXPECT_TRUE(testing::runUntil(loop, [&] { return healthCheckInterval.isFinished(); }));
    EXPECT_NO_THROW(healthCheckInterval.result());
    EXPECT_FALSE(later.isFinished());
    later.cancel();
    EXPECT_THROW(runToEnd(loop, later), CancellationError);
}

}
}
