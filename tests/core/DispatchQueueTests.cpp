/*
 * Checks how work moves between a caller and the queue's threads through three entries: run is
 * awaited and answers on the caller's loop, async returns without an answer, and sync blocks and
 * runs the work on the calling thread. Serial queues must keep items in order and apart whichever
 * entry is used. Failures must reach a caller that waits, and be reported on stderr when none
 * does.
 */
#include "core/DispatchQueue.h"

#include "core/Task.h"
#include "tests/support/RunLoop.h"

#include <gtest/gtest.h>

#include <atomic>
#include <condition_variable>
#include <mutex>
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
        // Read after the await, so it shows where the coroutine goes on: on the thread that runs
        // the loop, not on the one that did the work.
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
    // Has no lock of its own: only the queue's promise to run one item at a time keeps the pushes
    // from racing.
    std::vector<int> order;
    std::vector<Task<void>> tasks;
    for (int item = 0; item < 8; ++item)
        tasks.emplace_back(loop.get_executor(), [&, item]() -> asio::awaitable<void> {
            co_await queue.run([&, item] {
                // fetch_add gives the count before the addition, so anything but 0 means another
                // item is still inside.
                if (running.fetch_add(1) != 0)
                    overlapped = true;
                // Keeps the item inside long enough for a wrongly parallel one to be noticed.
                std::this_thread::sleep_for(std::chrono::milliseconds(2));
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
    // The error is thrown on a pool thread, carried through the awaited run and thrown again by
    // runToEnd.
    Task<void> task(loop.get_executor(), queue.run([] { throw std::runtime_error("disk full"); }));
    EXPECT_THROW(runToEnd(loop, task), std::runtime_error);
}

TEST(DispatchQueueTest, AFailingQueuedItemIsReportedAndTheQueueGoesOn)
{
    asio::io_context loop;
    auto queue = DispatchQueue::serial("com.tovrin.app.test-failing");
    ::testing::internal::CaptureStderr();
    queue.async([] { throw std::runtime_error("disk full"); });
    // On a serial queue this item runs after the failing one, so its answer shows both that the
    // queue survived and that the report is already there to be read.
    EXPECT_EQ(runToEnd(loop, queue.run([] { return 2; })), 2);
    EXPECT_EQ(::testing::internal::GetCapturedStderr(), "Work on com.tovrin.app.test-failing failed: disk full\n");
}

TEST(DispatchQueueTest, SyncRunsOnTheCallerAfterWhatWasQueuedBeforeIt)
{
    auto queue = DispatchQueue::serial("com.tovrin.app.test-sync");
    std::vector<int> order;
    // Items 0 to 3 are recorded off this thread and item 4 on it, so the vector is guarded here
    // without relying on the queue.
    std::mutex orderMutex;
    auto record = [&](int item) {
        std::lock_guard lock(orderMutex);
        order.push_back(item);
    };
    for (int item = 0; item < 4; ++item)
        queue.async([&, item] {
            // Makes it likely that a backlog remains when sync is called, so that sync really has
            // to wait its turn.
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
            record(item);
        });
    const auto caller = std::this_thread::get_id();
    std::thread::id ranOn;
    EXPECT_EQ(queue.sync([&] {
        ranOn = std::this_thread::get_id();
        record(4);
        return 9;
    }),
              9);
    EXPECT_EQ(ranOn, caller);
    EXPECT_EQ(order, (std::vector<int>{0, 1, 2, 3, 4}));
    // With sync the error comes straight out of the call, with no loop or task to carry it.
    EXPECT_THROW(queue.sync([] { throw std::runtime_error("locked"); }), std::runtime_error);
}

// Callers on every worker at once: a synchronous call that needed a free worker would hang them all.
TEST(DispatchQueueTest, SyncCallersFillingThePoolAllFinish)
{
    auto serial = DispatchQueue::serial("com.tovrin.app.test-contended");
    auto callers = DispatchQueue::concurrent("com.tovrin.app.test-callers");
    constexpr int count = 64;
    std::mutex mutex;
    std::condition_variable allDone;
    int finished = 0;
    int inside = 0;
    bool overlapped = false;
    for (int caller = 0; caller < count; ++caller)
        callers.async([&] {
            serial.sync([&] {
                {
                    // Held for the count but not for the sleep below: holding it throughout would
                    // itself keep the callers apart and hide an overlap.
                    std::lock_guard lock(mutex);
                    overlapped = overlapped || inside++ != 0;
                }
                std::this_thread::sleep_for(std::chrono::microseconds(200));
                std::lock_guard lock(mutex);
                --inside;
            });
            std::lock_guard lock(mutex);
            // Counted under the mutex that the waiter checks with, so the last notification cannot
            // fall between its check and its wait.
            if (++finished == count)
                allDone.notify_one();
        });
    std::unique_lock lock(mutex);
    // The time limit turns a deadlock among the callers into a failure that says how many got
    // through.
    ASSERT_TRUE(allDone.wait_for(lock, testing::hangGuard, [&] { return finished == count; }))
        << finished << " of " << count << " callers finished";
    EXPECT_FALSE(overlapped);
}

}
}
