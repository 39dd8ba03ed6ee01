#include "core/DispatchQueue.h"
#include "core/TaskGroup.h"

#include "tests/support/RunLoop.h"

#include <boost/asio/steady_timer.hpp>

#include <gtest/gtest.h>

#include <memory>
#include <string>

namespace tovrin {
namespace {

using namespace std::chrono_literals;

// The caller's loop is destroyed the moment the result arrives: whatever the pool thread still
// held of the caller after resuming it would then touch a dead loop (ASan reports it).
TEST(HandBackTest, ACallerMayDestroyItsLoopTheMomentQueuedWorkAnswers)
{
    auto queue = DispatchQueue::concurrent("com.tovrin.app.test-hand-back");
    for (int round = 0; round < 2000; ++round) {
        auto loop = std::make_unique<asio::io_context>();
        auto payload = std::make_shared<std::string>("captured by the work");
        Task<std::size_t> call(loop->get_executor(), queue.run([payload] { return payload->size(); }));
        payload.reset();
        ASSERT_EQ(testing::runToEnd(*loop, call), 20u);
        loop.reset();
    }
}

// Keeps `held` in its frame while it waits.
asio::awaitable<void> waitHolding(asio::awaitable<void> waiting, std::shared_ptr<int>)
{
    co_await std::move(waiting);
}

// Waits that can never end own the frames that own what they wait for; destroying the loop must
// still free them.
TEST(HandBackTest, ALoopDestroyedWithWaitsPendingFreesTheirFrames)
{
    auto sentinel = std::make_shared<int>(0);
    std::weak_ptr<int> watched = sentinel;
    {
        asio::io_context loop;
        auto forever = [](asio::io_context& loop) -> asio::awaitable<void> {
            asio::steady_timer timer(loop, 24h);
            co_await timer.async_wait(asio::use_awaitable);
        };
        Task<void> unfinished(loop.get_executor(), forever(loop));
        Task<void> joining(loop.get_executor(), waitHolding(unfinished.value(), sentinel));
        Task<void> grouping(loop.get_executor(),
                            waitHolding(withTaskGroup<void>([&](TaskGroup<void>& group) -> asio::awaitable<void> {
                                group.addTask(forever(loop));
                                co_await group.waitForAll();
                            }),
                                        sentinel));
        sentinel.reset();
        testing::runUntilIdle(loop);
        ASSERT_FALSE(watched.expired());
    }
    EXPECT_TRUE(watched.expired());
}

}
}
