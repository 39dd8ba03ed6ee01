/*
 * Checks that a fixed number of threads serves the lookups, that dropping a ticket withdraws a
 * lookup not yet begun, and that destroying the threads does not wait for a running one.
 * HeldLookups makes this repeatable: its lookups block until release, and the tests wait on its
 * record of those begun and ended.
 */
#include "core/LookupThreads.h"

#include "tests/support/HangGuard.h"

#include <gtest/gtest.h>

#include <condition_variable>
#include <memory>
#include <mutex>
#include <set>
#include <vector>

namespace tovrin {
namespace {

// Lookups that hold their thread until the test lets them go, and say which began and ended.
class HeldLookups {
public:
    std::move_only_function<void()> lookup(int number)
    {
        // Captures this, so the HeldLookups must outlive any lookup that may still run.
        return [this, number] {
            std::unique_lock lock(mutex_);
            began_.insert(number);
            changed_.notify_all();
            // Waiting gives up the mutex, so several lookups can be held at once; released_ stays
            // true, so those that begin later pass straight through.
            changed_.wait(lock, [&] { return released_; });
            ended_.insert(number);
            changed_.notify_all();
        };
    }

    void release()
    {
        std::lock_guard lock(mutex_);
        released_ = true;
        changed_.notify_all();
    }

    // Waits until `done` holds of the lookups begun and ended, at most the hang guard.
    bool waitUntil(const std::function<bool(const std::set<int>& began, const std::set<int>& ended)>& done)
    {
        std::unique_lock lock(mutex_);
        return changed_.wait_for(lock, testing::hangGuard, [&] { return done(began_, ended_); });
    }

    std::set<int> began()
    {
        std::lock_guard lock(mutex_);
        return began_;
    }

private:
    std::mutex mutex_;
    std::condition_variable changed_;
    bool released_ = false;
    std::set<int> began_;
    std::set<int> ended_;
};

TEST(LookupThreadsTest, AtMostItsThreadsLookUpAtOnceAndAnAbandonedLookupNeverBegins)
{
    HeldLookups held;
    {
        LookupThreads threads(2, "test-lookup");
        std::vector<std::shared_ptr<void>> tickets;
        for (int number = 0; number < 5; ++number)
            tickets.push_back(threads.run(held.lookup(number)));
        // With two threads for five lookups, 0 and 1 begin and 2, 3 and 4 are left in line.
        ASSERT_TRUE(held.waitUntil([](const auto& began, const auto&) { return began.size() == 2; }));
        EXPECT_EQ(held.began(), (std::set<int>{0, 1}));
        // Must come before the release: once a thread is free, lookup 3 could begin before its
        // ticket is dropped.
        tickets[3].reset();
        held.release();
        ASSERT_TRUE(held.waitUntil([](const auto&, const auto& ended) { return ended.size() == 4; }));
        EXPECT_EQ(held.began(), (std::set<int>{0, 1, 2, 4}));
    }
}

TEST(LookupThreadsTest, TheirEndWaitsForNoLookup)
{
    HeldLookups held;
    auto threads = std::make_unique<LookupThreads>(1, "test-lookup");
    // Both tickets are kept in variables, since dropping one would abandon a lookup that has not
    // begun.
    auto ticket = threads->run(held.lookup(0));
    auto waiting = threads->run(held.lookup(1));
    ASSERT_TRUE(held.waitUntil([](const auto& began, const auto&) { return began.size() == 1; }));
    // Returns with the lookup still held; the one waiting behind it is dropped.
    threads.reset();
    held.release();
    // Lookup 0 still uses `held`, so the test waits for its end before leaving the scope.
    ASSERT_TRUE(held.waitUntil([](const auto&, const auto& ended) { return ended.contains(0); }));
    EXPECT_EQ(held.began(), std::set<int>{0});
}

}
}
