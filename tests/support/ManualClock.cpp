/*
 * Keeps time as a stored value that moves when advance() is called. sleep() parks the waiting
 * coroutine in a map ordered by deadline, and either advance() or a cancellation takes it out
 * again; whichever removes the entry completes it, so a sleeper completes once. The mutex guards
 * both times and the map, and is released before a sleeper is completed.
 */
#include "tests/support/ManualClock.h"

#include "core/Cancellation.h"
#include "tests/support/RunLoop.h"

#include <vector>

namespace tovrin::testing {

ManualClock::ManualClock(asio::io_context& loop) : loop_(loop)
{
    Clock::install(this);
}

ManualClock::~ManualClock()
{
    Clock::install(nullptr);
}

Instant ManualClock::now() const
{
    std::lock_guard lock(mutex_);
    return now_;
}

std::int64_t ManualClock::millisecondsSince1970() const
{
    std::lock_guard lock(mutex_);
    return wallMilliseconds_;
}

void ManualClock::setMillisecondsSince1970(std::int64_t milliseconds)
{
    std::lock_guard lock(mutex_);
    wallMilliseconds_ = milliseconds;
}

asio::awaitable<void> ManualClock::sleep(Duration duration)
{
    co_await checkCancellation();
    if (duration <= Duration::zero())
        co_return;
    // The sequence number orders equal deadlines: two sleeps of 5 s begun at the same instant get
    // keys that differ in it alone, and the earlier one wakes first.
    co_await cancellable(asio::async_initiate<const asio::use_awaitable_t<>, void(boost::system::error_code)>(
        [this, duration](auto handler) {
            std::unique_lock lock(mutex_);
            Key key{now_ + duration, nextSequence_++};
            Sleeper sleeper(std::move(handler), loop_.get_executor());
            // The erased handler owns the waiter's cancellation slot from here on.
            auto slot = sleeper.slot();
            // The slot remembers the key and not an iterator, so a cancellation that comes after
            // the wake-up finds no entry. One from another thread waits for the mutex until the
            // sleeper is in the map.
            if (slot.is_connected())
                slot.assign([this, key](asio::cancellation_type) { cancelSleeper(key); });
            sleepers_.emplace(key, std::move(sleeper));
        },
        asio::use_awaitable));
}

void ManualClock::cancelSleeper(Key key)
{
    std::unique_lock lock(mutex_);
    auto found = sleepers_.find(key);
    if (found == sleepers_.end())
        return;
    Sleeper sleeper = std::move(found->second);
    sleepers_.erase(found);
    // Unlocked first, since the resumed code may call the clock and the mutex is not recursive.
    lock.unlock();
    sleeper.complete(asio::error::operation_aborted);
}

void ManualClock::advance(Duration duration)
{
    // Lets coroutines already started reach their sleep, so that their deadlines count from the
    // time before the move.
    runUntilIdle(loop_);
    Instant target = now() + duration;
    for (;;) {
        std::unique_lock lock(mutex_);
        if (sleepers_.empty() || sleepers_.begin()->first.first > target)
            break;
        auto due = sleepers_.begin();
        // Time stops at each deadline, so a new sleep counts from there. With advance(10 s), a
        // coroutine that sleeps 4 s again and again wakes at 4 s and 8 s; its next deadline, 12 s,
        // stays in the map.
        now_ = due->first.first;
        Sleeper sleeper = std::move(due->second);
        sleepers_.erase(due);
        lock.unlock();
        sleeper.complete({});
        runUntilIdle(loop_);
    }
    std::lock_guard lock(mutex_);
    now_ = target;
}

std::size_t ManualClock::sleepers() const
{
    std::lock_guard lock(mutex_);
    return sleepers_.size();
}

}
