/*
 * Checks the hand-over between a coroutine on an asio loop and a DispatchQueue: work runs on
 * another thread, its result or exception comes back through co_await, and the coroutine goes on
 * where the loop runs. The loops are driven by the test's own thread through runToEnd.
 */
#include "kit/core/DispatchQueue.h"

#include "kit/core/Task.h"
#include "tests/support/RunLoop.h"

#include <gtest/gtest.h>

#include <atomic>
#include <stdexcept>
#include <thread>

namespace tovrin {
namespace {

using testing::runToEnd;

TEST(DispatchQueueTest, RunsWorkOffTheMainLoopAndResumesOnIt)
{
    asio::io_context loop;
    auto queue = DispatchQueue::serial("com.tovrin.app.test");
    const auto mainThread = std::this_thread::get_id();
    std::thread::id workThread, resumedThread;
    Task<int> task(loop.get_executor(), [&]() -> asio::awaitable<int> {
        int value = co_await queue.run([&] {
            workThread = std::this_thread::get_id();
            return 5;
        });
        resumedThread = std::this_thread::get_id();
        co_return value;
    });
    EXPECT_EQ(runToEnd(loop, task), 5);
    EXPECT_NE(workThread, mainThread);
    EXPECT_EQ(resumedThread, mainThread);
    EXPECT_EQ(queue.label(), "com.tovrin.app.test");
}

TEST(DispatchQueueTest, SerialQueueRunsOneItemAtATimeInOrder)
{
    asio::io_context loop;
    auto queue = DispatchQueue::serial("com.tovrin.app.test-serial");
    std::atomic<int> running = 0;
    std::atomic<bool> overlapped = false;
    std::vector<int> order;
    std::vector<Task<void>> tasks;
    for (int item = 0; item < 8; ++item)
        tasks.emplace_back(loop.get_executor(), [&, item]() -> asio::awaitable<void> {
            co_await queue.run([&, item] {
                // fetch_add returns the count before adding, so anything but 0 means that another
                // item is still inside. The short sleep below widens the window in which an
                // overlap would show.
                if (running.fetch_add(1) != 0)
                    overlapped = true;
                std::this_thread::sleep_for(std::chrono::milliseconds(2));
                // The vector has no lock: it relies on the serial queue, and is read after all
                // tasks have ended.
                order.push_back(item);
                running.fetch_sub(1);
            });
        });
    for (auto& task : tasks)
        runToEnd(loop, task);
    EXPECT_FALSE(overlapped);
    EXPECT_EQ(order, (std::vector<int>{0, 1, 2, 3, 4, 5, 6, 7}));
}

TEST(DispatchQueueTest, WorkErrorsReachTheCaller)
{
    asio::io_context loop;
    auto queue = DispatchQueue::concurrent("com.tovrin.app.test-concurrent");
    Task<void> task(loop.get_executor(), queue.run([] { throw std::runtime_error("disk full"); }));
    EXPECT_THROW(runToEnd(loop, task), std::runtime_error);
}

}
}
