#include "core/Task.h"

#include "core/Clock.h"
#include "tests/support/ManualClockTest.h"

#include <gtest/gtest.h>

#include <stdexcept>

namespace tovrin {
namespace {

using namespace std::chrono_literals;
using testing::runToEnd;
using testing::runUntilIdle;

using TaskTest = testing::ManualClockTest;

TEST_F(TaskTest, EveryWaiterGetsTheValue)
{
    Task<int> shared(loop.get_executor(), testing::valueAfter(5s, 42));
    Task<int> first(loop.get_executor(), shared.value());
    Task<int> second(loop.get_executor(), shared.value());
    clock.advance(5s);
    EXPECT_EQ(runToEnd(loop, first), 42);
    EXPECT_EQ(runToEnd(loop, second), 42);
}

TEST_F(TaskTest, EveryWaiterGetsTheSameError)
{
    Task<int> failing(loop.get_executor(), []() -> asio::awaitable<int> {
        co_await sleepFor(1s);
        throw std::runtime_error("refused");
    });
    Task<int> first(loop.get_executor(), failing.value());
    Task<int> second(loop.get_executor(), failing.value());
    clock.advance(1s);
    EXPECT_THROW(runToEnd(loop, first), std::runtime_error);
    EXPECT_THROW(runToEnd(loop, second), std::runtime_error);
}

TEST_F(TaskTest, CancellingEndsTheWaitAndEveryLaterWaitThrows)
{
    int laterWaitsThatThrew = 0;
    Task<void> sleeper(loop.get_executor(), [&]() -> asio::awaitable<void> {
        try {
            co_await sleepFor(60s);
        } catch (const CancellationError&) {
            ++laterWaitsThatThrew;
        }
        try {
            co_await sleepFor(1s);
        } catch (const CancellationError&) {
            ++laterWaitsThatThrew;
        }
        co_await checkCancellation();
    });
    runUntilIdle(loop);
    sleeper.cancel();
    runUntilIdle(loop);
    EXPECT_TRUE(sleeper.isFinished());
    EXPECT_EQ(laterWaitsThatThrew, 2);
    EXPECT_THROW(sleeper.result(), CancellationError);
}

TEST_F(TaskTest, TaskCancelledBeforeItStartsRunsCancelled)
{
    Task<int> task(loop.get_executor(), testing::valueAfter(1s, 1));
    task.cancel();
    EXPECT_THROW(runToEnd(loop, task), CancellationError);
}

TEST_F(TaskTest, CancelledJoiningCallerWaitsForTheTaskWhichGoesOn)
{
    Task<int> shared(loop.get_executor(), testing::valueAfter(10s, 7));
    bool callerSawItsCancellation = false;
    Task<int> caller(loop.get_executor(), [&]() -> asio::awaitable<int> {
        int value = co_await shared.value();
        callerSawItsCancellation = co_await isCancelled();
        co_return value;
    });
    runUntilIdle(loop);
    caller.cancel();
    runUntilIdle(loop);
    EXPECT_FALSE(caller.isFinished());
    EXPECT_FALSE(shared.isCancelled());

    clock.advance(10s);
    EXPECT_EQ(runToEnd(loop, caller), 7);
    EXPECT_TRUE(callerSawItsCancellation);
    EXPECT_EQ(runToEnd(loop, shared), 7);
}

TEST_F(TaskTest, WaitingForAFinishedTaskAnswersAtOnce)
{
    Task<int> done(loop.get_executor(), testing::valueAfter(0s, 3));
    runUntilIdle(loop);
    ASSERT_TRUE(done.isFinished());
    EXPECT_EQ(runToEnd(loop, done.value()), 3);
}

TEST_F(TaskTest, TheResultOfAnUnfinishedTaskIsALogicError)
{
    Task<int> pending(loop.get_executor(), testing::valueAfter(1s, 1));
    runUntilIdle(loop);
    EXPECT_THROW(pending.result(), std::logic_error);
}

TEST_F(TaskTest, AThrowingObserverLeavesTheTaskFinishedOnceAndTheOthersCalled)
{
    Task<int> task(loop.get_executor(), testing::valueAfter(1s, 4));
    int laterObserverCalls = 0;
    task.whenFinished([] { throw std::runtime_error("observer failed"); });
    task.whenFinished([&] { ++laterObserverCalls; });
    runUntilIdle(loop);
    // The observer's error leaves the loop, as any handler's does.
    EXPECT_THROW(clock.advance(1s), std::runtime_error);
    runUntilIdle(loop);
    EXPECT_EQ(laterObserverCalls, 1);
    EXPECT_EQ(task.result(), 4);
}

TEST(TaskLifetimeTest, HandleMayGoTheMomentTheTaskHasFinished)
{
    asio::io_context loop;
    std::optional<Task<int>> task;
    task.emplace(loop.get_executor(), []() -> asio::awaitable<int> { co_return 1; });
    while (!task->isFinished())
        loop.run_one();
    task.reset();
    testing::runUntilIdle(loop);
}

}
}
