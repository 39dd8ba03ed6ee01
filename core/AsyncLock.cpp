#include "core/AsyncLock.h"

namespace tovrin {

asio::awaitable<AsyncLock::Guard> AsyncLock::lock()
{
    {
        std::lock_guard lock(mutex_);
        if (!held_) {
            held_ = true;
            co_return Guard(*this);
        }
    }
    auto caller = co_await asio::this_coro::executor;
    co_return co_await asio::async_initiate<const asio::use_awaitable_t<>, void(Guard)>(
        [this, caller](auto handler) {
            Waiter waiter(std::move(handler), caller);
            {
                std::lock_guard lock(mutex_);
                if (held_) {
                    waiters_.push_back(std::move(waiter));
                    return;
                }
                held_ = true;
            }
            // Let go between the first look and now.
            waiter.complete(Guard(*this));
        },
        asio::use_awaitable);
}

bool AsyncLock::isLocked() const
{
    std::lock_guard lock(mutex_);
    return held_;
}

// The lock passes straight to the next waiter, so no later caller can take it first. A waiter
// whose loop is gone drops the guard unused, which passes it on again.
void AsyncLock::release()
{
    Waiter next;
    {
        std::lock_guard lock(mutex_);
        if (waiters_.empty()) {
            held_ = false;
            return;
        }
        next = std::move(waiters_.front());
        waiters_.pop_front();
    }
    next.complete(Guard(*this));
}

}
