/*
 * Checks that withTaskGroup runs children side by side, hands out their results through next, and
 * does not finish before they have all ended, whether the body returns, a child fails or the
 * parent is cancelled. Delays run on the fixture's manual clock, so each test advances to a chosen
 * instant and looks at what has finished by then.
 */
#include "core/TaskGroup.h"

#include "core/Clock.h"
#include "tests/support/ManualClockTest.h"

#include <gtest/gtest.h>

#include <stdexcept>

namespace tovrin {
namespace {

using namespace std::chrono_literals;
using testing::runToEnd;
using testing::runUntilIdle;

using TaskGroupTest = testing::ManualClockTest;

TEST_F(TaskGroupTest, ResultsArriveInCompletionOrder)
{
    Task<std::vector<int>> collecting(loop.get_executor(), withTaskGroup<int>([](TaskGroup<int>& group) -> asio::awaitable<std::vector<int>> {
        group.addTask(testing::valueAfter(3s, 3));
        group.addTask(testing::valueAfter(1s, 1));
        group.addTask(testing::valueAfter(2s, 2));
        std::vector<int> order;
        // The children were added with delays of 3, 1 and 2 seconds, so the results come as 1, 2,
        // 3; an empty answer means that no child is left and ends the loop.
        while (auto value = co_await group.next())
            order.push_back(*value);
        co_return order;
    }));
    clock.advance(3s);
    EXPECT_EQ(runToEnd(loop, collecting), (std::vector<int>{1, 2, 3}));
}

TEST_F(TaskGroupTest, GroupWaitsForASlowChildAfterASiblingFailed)
{
    // The slow child joins an independent task, a wait that cancellation does not end.
    Task<int> independent(loop.get_executor(), testing::valueAfter(5s, 5));
    bool slowChildEnded = false;
    Task<void> parent(loop.get_executor(), withTaskGroup<int>([&](TaskGroup<int>& group) -> asio::awaitable<void> {
        group.addTask([]() -> asio::awaitable<int> { throw std::runtime_error("sibling failed"); });
        group.addTask([&]() -> asio::awaitable<int> {
            int value = co_await independent.value();
            slowChildEnded = true;
            co_return value;
        });
        while (co_await group.next()) {
        }
    }));
    // The sibling failed at once, but the slow child's value is due only at 5s, so at 1s the group
    // must still be open.
    clock.advance(1s);
    EXPECT_FALSE(parent.isFinished());
    clock.advance(4s);
    EXPECT_TRUE(slowChildEnded);
    // The sibling's error is not lost during the wait; it comes out once the slow child has ended
    // at 1s + 4s.
    EXPECT_THROW(runToEnd(loop, parent), std::runtime_error);
}

TEST_F(TaskGroupTest, CancellingTheParentCancelsTheChildren)
{
    int cancelledChildren = 0;
    auto child = [&]() -> asio::awaitable<int> {
        try {
            co_await sleepFor(60s);
        } catch (const CancellationError&) {
            ++cancelledChildren;
            // Thrown on so that the child ends as cancelled; swallowing it would let the child
            // return 0 like an ordinary result.
            throw;
        }
        co_return 0;
    };
    Task<void> parent(loop.get_executor(), withTaskGroup<int>([&](TaskGroup<int>& group) -> asio::awaitable<void> {
        group.addTask(child);
        group.addTask(child);
        while (co_await group.next()) {
        }
    }));
    // Brings both children into their sleeps first, so that the cancellation arrives inside the
    // try block that counts it.
    runUntilIdle(loop);
    parent.cancel();
    runUntilIdle(loop);
    EXPECT_EQ(cancelledChildren, 2);
    EXPECT_THROW(runToEnd(loop, parent), CancellationError);
}

TEST_F(TaskGroupTest, CancelAllEndsTheRemainingChildren)
{
    Task<int> first(loop.get_executor(), withTaskGroup<int>([](TaskGroup<int>& group) -> asio::awaitable<int> {
        group.addTask(testing::valueAfter(1s, 1));
        group.addTask(testing::valueAfter(60s, 60));
        auto value = co_await group.next();
        // Without this the group would stay open until the second child's 60s had passed, as it
        // waits for every child; the clock moves only 1s here.
        group.cancelAll();
        co_return *value;
    }));
    clock.advance(1s);
    EXPECT_TRUE(first.isFinished());
    EXPECT_EQ(runToEnd(loop, first), 1);
    EXPECT_EQ(clock.sleepers(), 0u);
}

TEST_F(TaskGroupTest, ReturningBodyStillAwaitsItsChildren)
{
    bool childEnded = false;
    Task<void> parent(loop.get_executor(), withTaskGroup<void>([&](TaskGroup<void>& group) -> asio::awaitable<void> {
        group.addTask([&]() -> asio::awaitable<void> {
            co_await sleepFor(2s);
            childEnded = true;
        });
        // The body ends at once without asking for results, so only the group itself can hold the
        // parent until the child ends at 2s.
        co_return;
    }));
    clock.advance(1s);
    EXPECT_FALSE(parent.isFinished());
    clock.advance(1s);
    EXPECT_TRUE(childEnded);
    EXPECT_TRUE(parent.isFinished());
}

}
}
