#include "core/AsyncLock.h"

#include "core/Task.h"
#include "tests/support/ManualClockTest.h"

#include <gtest/gtest.h>

#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace tovrin {
namespace {

using namespace std::chrono_literals;
using testing::runUntilIdle;

class AsyncLockTest : public testing::ManualClockTest {
protected:
    // Takes the lock, holds it across a wait of `holdFor` on the manual clock, and logs both.
    asio::awaitable<void> holding(std::string name, Duration holdFor)
    {
        auto guard = co_await lock.lock();
        log.push_back(name + " in");
        co_await sleepFor(holdFor);
        log.push_back(name + " out");
    }

    AsyncLock lock;
    std::vector<std::string> log;
};

TEST_F(AsyncLockTest, CallersTakeItInTurnWhileTheHolderAwaitsAndTheLoopTurns)
{
    Task<void> first(loop.get_executor(), holding("first", 1s));
    Task<void> second(loop.get_executor(), holding("second", 1s));
    Task<void> third(loop.get_executor(), holding("third", 1s));
    bool loopTurned = false;
    runUntilIdle(loop);
    asio::post(loop, [&] { loopTurned = true; });
    runUntilIdle(loop);
    EXPECT_TRUE(loopTurned);
    EXPECT_EQ(log, std::vector<std::string>{"first in"});

    // A cancelled waiter still gets its turn; its next wait throws, which lets the lock go.
    second.cancel();
    clock.advance(1s);
    EXPECT_EQ(log, (std::vector<std::string>{"first in", "first out", "second in", "third in"}));
    EXPECT_THROW(second.result(), CancellationError);
    clock.advance(1s);
    EXPECT_EQ(log, (std::vector<std::string>{"first in", "first out", "second in", "third in", "third out"}));
    EXPECT_TRUE(third.isFinished());
    EXPECT_FALSE(lock.isLocked());
}

// A loop may end with a caller still waiting in line, or with the lock just handed to it: the
// lock must then pass on, not stay held by a caller that will never run.
TEST_F(AsyncLockTest, ACallerWhoseLoopIsGoneNeverKeepsIt)
{
    for (bool handedOver : {false, true}) {
        log.clear();
        Task<void> holder(loop.get_executor(), holding("holder", 1s));
        runUntilIdle(loop);
        auto other = std::make_unique<asio::io_context>();
        std::optional<Task<void>> gone;
        gone.emplace(other->get_executor(), holding("gone", 0s));
        runUntilIdle(*other);
        Task<void> next(loop.get_executor(), holding("next", 0s));
        runUntilIdle(loop);
        gone.reset();
        if (!handedOver)
            other.reset();
        clock.advance(1s);
        other.reset();  // with the lock handed over and its resumption not yet run
        runUntilIdle(loop);
        EXPECT_EQ(log, (std::vector<std::string>{"holder in", "holder out", "next in", "next out"})) << handedOver;
        EXPECT_FALSE(lock.isLocked()) << handedOver;
    }
}

}
}
