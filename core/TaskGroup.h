#pragma once

#include "core/Task.h"

#include <deque>
#include <list>

namespace tovrin {

// Child tasks of the current task. next() answers the children's results in the order they end;
// cancelAll() cancels every child; a cancelled parent cancels its children. Use it only through
// withTaskGroup, which never ends before every child has ended. Like a task, a group runs on a
// single-threaded executor.
template <typename T>
class TaskGroup {
public:
    using Value = detail::TaskValue<T>;

    // Starts a child on the parent's executor; it starts cancelled when the group or its parent is.
    // `child` is an awaitable or a function that starts one (kept alive as long as the child runs).
    template <typename Child>
    void addTask(Child child)
    {
        Task<T> task(executor_, std::move(child));
        bool cancelled;
        typename std::list<Task<T>>::iterator entry;
        {
            std::lock_guard lock(state_->mutex);
            entry = state_->running.insert(state_->running.end(), task);
            cancelled = state_->cancelled || parentCancellation_.cancelled() != asio::cancellation_type::none;
        }
        if (cancelled)
            task.cancel();
        // Held weakly both ways: a child that never ends must not keep its group, nor itself, alive.
        task.whenFinished([weak = std::weak_ptr<State>(state_), entry] {
            if (auto state = weak.lock())
                state->childFinished(entry);
        });
    }

    // The next child's value, or its error rethrown; nothing once every child has been answered.
    asio::awaitable<std::optional<Value>> next()
    {
        auto finished = co_await nextFinished();
        if (!finished)
            co_return std::nullopt;
        if constexpr (std::is_void_v<T>) {
            co_await finished->value();
            co_return std::monostate{};
        } else {
            co_return co_await finished->value();
        }
    }

    void cancelAll() { state_->cancelAll(); }

    bool isEmpty() const
    {
        std::lock_guard lock(state_->mutex);
        return state_->running.empty() && state_->finished.empty();
    }

    // Waits for every child, discarding what they answer.
    asio::awaitable<void> waitForAll()
    {
        while (co_await nextFinished()) {
        }
    }

    TaskGroup(asio::any_io_executor executor, asio::cancellation_state parentCancellation)
        : executor_(std::move(executor)), parentCancellation_(std::move(parentCancellation))
    {
    }

private:
    struct State {
        std::mutex mutex;
        bool cancelled = false;
        std::list<Task<T>> running;
        std::deque<Task<T>> finished;
        HandBack<void()> waiter;

        void childFinished(typename std::list<Task<T>>::iterator entry)
        {
            HandBack<void()> wake;
            {
                std::lock_guard lock(mutex);
                finished.push_back(std::move(*entry));
                running.erase(entry);
                wake = std::move(waiter);
            }
            wake.complete();
        }

        void cancelAll()
        {
            std::list<Task<T>> children;
            {
                std::lock_guard lock(mutex);
                cancelled = true;
                children = running;
            }
            for (auto& child : children)
                child.cancel();
        }
    };

    // The next child that has ended, waiting for one when none has yet; nothing when none is left.
    asio::awaitable<std::optional<Task<T>>> nextFinished()
    {
        thread_.check();
        if (co_await isCancelled())
            cancelAll();
        for (;;) {
            {
                std::lock_guard lock(state_->mutex);
                if (!state_->finished.empty()) {
                    Task<T> task = state_->finished.front();
                    state_->finished.pop_front();
                    co_return task;
                }
                if (state_->running.empty())
                    co_return std::nullopt;
            }
            co_await waitForChild();
        }
    }

    // Resumes once a child has ended. The parent's cancellation does not end the wait: it cancels
    // the children, whose ends then end the wait.
    asio::awaitable<void> waitForChild()
    {
        auto state = state_;
        co_await asio::async_initiate<const asio::use_awaitable_t<>, void()>(
            [state, this](auto handler) {
                HandBack<void()> wake(std::move(handler), executor_);
                // The erased handler owns the waiter's cancellation slot from here on.
                auto slot = wake.slot();
                if (slot.is_connected())
                    slot.assign([weak = std::weak_ptr<State>(state)](asio::cancellation_type) {
                        if (auto alive = weak.lock())
                            alive->cancelAll();
                    });
                {
                    std::lock_guard lock(state->mutex);
                    if (state->finished.empty() && !state->running.empty()) {
                        state->waiter = std::move(wake);
                        return;
                    }
                }
                wake.complete();
            },
            asio::use_awaitable);
    }

    asio::any_io_executor executor_;
    asio::cancellation_state parentCancellation_;
    detail::SingleThreadCheck thread_;
    std::shared_ptr<State> state_ = std::make_shared<State>();
};

// Runs `body` with a new task group. When the body returns, the children still running are
// awaited; when it throws, they are cancelled first and awaited, and the error is rethrown.
template <typename T, typename Body>
auto withTaskGroup(Body body) -> decltype(body(std::declval<TaskGroup<T>&>()))
{
    // The children must be awaited even when this task is cancelled.
    const bool throwIfCancelled = co_await asio::this_coro::throw_if_cancelled();
    co_await asio::this_coro::throw_if_cancelled(false);
    TaskGroup<T> group(co_await asio::this_coro::executor, co_await asio::this_coro::cancellation_state);
    std::exception_ptr error;
    using Result = typename decltype(body(group))::value_type;
    std::optional<detail::TaskValue<Result>> result;
    try {
        if constexpr (std::is_void_v<Result>) {
            co_await body(group);
            result.emplace();
        } else {
            result.emplace(co_await body(group));
        }
    } catch (...) {
        error = std::current_exception();
    }
    if (error)
        group.cancelAll();
    co_await group.waitForAll();
    co_await asio::this_coro::throw_if_cancelled(throwIfCancelled);
    if (error)
        std::rethrow_exception(error);
    if constexpr (!std::is_void_v<Result>)
        co_return std::move(*result);
}

}
