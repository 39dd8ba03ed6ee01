#pragma once

#include "core/HandBack.h"

#include <deque>
#include <mutex>
#include <utility>

namespace tovrin {

// Mutual exclusion for coroutines. Waiting for it never blocks a thread, so its holder may await
// while it holds it: the next caller waits its turn instead of running inside, and the loop goes
// on turning. Callers get it in the order they asked. Not recursive. Waiting ignores the
// waiter's cancellation. Coroutines of any executor may wait; each resumes on its own.
class AsyncLock {
public:
    // Holds the lock until it is destroyed.
    class [[nodiscard]] Guard {
    public:
        Guard(Guard&& other) noexcept : lock_(std::exchange(other.lock_, nullptr)) {}
        Guard& operator=(Guard&&) = delete;
        ~Guard()
        {
            if (lock_)
                lock_->release();
        }

    private:
        friend class AsyncLock;
        explicit Guard(AsyncLock& lock) : lock_(&lock) {}

        AsyncLock* lock_;
    };

    AsyncLock() = default;
    AsyncLock(const AsyncLock&) = delete;
    AsyncLock& operator=(const AsyncLock&) = delete;

    // Answers at once when the lock is free, else once every earlier caller has let it go.
    asio::awaitable<Guard> lock();

    // Whether someone holds the lock now.
    bool isLocked() const;

private:
    using Waiter = HandBack<void(Guard)>;

    void release();

    mutable std::mutex mutex_;
    bool held_ = false;
    std::deque<Waiter> waiters_;
};

}
