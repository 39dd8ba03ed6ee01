#pragma once

#include "core/Cancellation.h"
#include "core/HandBack.h"

#include <boost/asio/bind_cancellation_slot.hpp>

#include <atomic>
#include <cassert>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <stdexcept>
#include <thread>
#include <type_traits>
#include <utility>
#include <variant>
#include <vector>

namespace tovrin {

namespace detail {

template <typename T>
using TaskValue = std::conditional_t<std::is_void_v<T>, std::monostate, T>;

// Asserts (in debug builds) that a task's steps all run on one thread: a task and its group
// rely on a single-threaded executor for the order of their steps.
class SingleThreadCheck {
public:
    void check()
    {
#ifndef NDEBUG
        const auto current = std::this_thread::get_id();
        auto expected = std::thread::id();
        if (!thread_.compare_exchange_strong(expected, current))
            assert(expected == current && "a task runs on a single-threaded executor");
#endif
    }

private:
    std::atomic<std::thread::id> thread_;
};

// What a task and everyone waiting for it share. Finished once; waiters are resumed on their
// own executors.
template <typename T>
class TaskState {
public:
    explicit TaskState(asio::any_io_executor executor)
        : executor_(std::move(executor)), signal_(std::make_shared<asio::cancellation_signal>())
    {
    }

    const asio::any_io_executor& executor() const { return executor_; }
    // The signal outlives the state for as long as Asio's spawned thread uses it.
    const std::shared_ptr<asio::cancellation_signal>& signal() const { return signal_; }

    // Cancels the running body; before the body starts, it starts cancelled.
    void cancel()
    {
        {
            std::lock_guard lock(mutex_);
            if (outcome_ || cancelRequested_)
                return;
            cancelRequested_ = true;
            if (!started_)
                return;
        }
        asio::dispatch(executor_, [signal = signal_] { signal->emit(asio::cancellation_type::terminal); });
    }

    void markStarted()
    {
        thread_.check();
        bool cancelled;
        {
            std::lock_guard lock(mutex_);
            started_ = true;
            cancelled = cancelRequested_;
        }
        if (cancelled)
            signal_->emit(asio::cancellation_type::terminal);
    }

    // Records the outcome and calls every observer. An observer that throws does not keep the
    // others from being called; the first such exception is rethrown once all have been.
    void finish(std::exception_ptr error, std::optional<TaskValue<T>> value)
    {
        thread_.check();
        std::vector<std::move_only_function<void()>> observers;
        {
            std::lock_guard lock(mutex_);
            if (error)
                outcome_.emplace(translated(std::move(error)));
            else
                outcome_.emplace(std::move(*value));
            observers.swap(observers_);
        }
        std::exception_ptr failure;
        for (auto& observer : observers) {
            try {
                observer();
            } catch (...) {
                if (!failure)
                    failure = std::current_exception();
            }
        }
        if (failure)
            std::rethrow_exception(failure);
    }

    // Calls `observer` once the task has ended (at once when it has).
    void whenFinished(std::move_only_function<void()> observer)
    {
        {
            std::lock_guard lock(mutex_);
            if (!outcome_) {
                observers_.push_back(std::move(observer));
                return;
            }
        }
        observer();
    }

    bool isFinished() const
    {
        std::lock_guard lock(mutex_);
        return outcome_.has_value();
    }

    bool isCancelled() const
    {
        std::lock_guard lock(mutex_);
        return cancelRequested_;
    }

    T result() const
    {
        std::lock_guard lock(mutex_);
        if (!outcome_)
            throw std::logic_error("The result of a task that has not finished was read");
        if (auto* error = std::get_if<std::exception_ptr>(&*outcome_))
            std::rethrow_exception(*error);
        if constexpr (!std::is_void_v<T>)
            return std::get<T>(*outcome_);
    }

private:
    static std::exception_ptr translated(std::exception_ptr error)
    {
        try {
            std::rethrow_exception(error);
        } catch (const boost::system::system_error& aborted) {
            if (aborted.code() == asio::error::operation_aborted)
                return std::make_exception_ptr(CancellationError());
        } catch (...) {
        }
        return error;
    }

    asio::any_io_executor executor_;
    std::shared_ptr<asio::cancellation_signal> signal_;
    SingleThreadCheck thread_;
    mutable std::mutex mutex_;
    bool started_ = false;
    bool cancelRequested_ = false;
    std::optional<std::variant<TaskValue<T>, std::exception_ptr>> outcome_;
    std::vector<std::move_only_function<void()>> observers_;
};

}

// An independent task: it starts at once on its executor and runs until its body ends, whoever
// waits for it. Any number of callers can await value(); each gets the value or the same error.
// A waiting caller's own cancellation neither ends its wait nor cancels the task: only cancel() does.
// The executor must be single-threaded (the main loop, or a strand).
template <typename T = void>
class Task {
public:
    template <typename Executor>
    Task(Executor executor, asio::awaitable<T> body)
        : Task(std::move(executor), [body = std::move(body)]() mutable { return std::move(body); })
    {
    }

    // Runs the coroutine that `function` starts; the function object (a lambda and its captures)
    // lives as long as the task.
    template <typename Executor, typename Function>
        requires std::is_invocable_r_v<asio::awaitable<T>, Function>
    Task(Executor executor, Function function)
        : state_(std::make_shared<detail::TaskState<T>>(asio::any_io_executor(executor)))
    {
        // Asio's spawned thread uses the cancellation signal until its last frame is gone, after
        // the completion; the spawned function, destroyed with that frame, keeps it alive.
        const auto& signal = state_->signal();
        asio::co_spawn(state_->executor(),
                       [signal, body = run<Function>(state_, std::move(function))]() mutable { return std::move(body); },
                       asio::bind_cancellation_slot(signal->slot(), Completion{}));
    }

    // Asks the task to stop: the wait it is in throws CancellationError, and so does every
    // cancellable wait after it.
    void cancel() const { state_->cancel(); }

    bool isCancelled() const { return state_->isCancelled(); }
    bool isFinished() const { return state_->isFinished(); }
    bool sameTask(const Task& other) const { return state_ == other.state_; }

    // The value or the error of a task that has finished (for observers of whenFinished);
    // std::logic_error when it has not.
    T result() const { return state_->result(); }

    // Waits until the task has ended, then answers its value or throws its error.
    asio::awaitable<T> value() const { return waitFor(state_); }

    // Calls `observer` on the task's thread once the task has ended.
    void whenFinished(std::move_only_function<void()> observer) const { state_->whenFinished(std::move(observer)); }

private:
    using State = detail::TaskState<T>;

    static asio::awaitable<T> waitFor(std::shared_ptr<State> state)
    {
        auto caller = co_await asio::this_coro::executor;
        co_await asio::async_initiate<const asio::use_awaitable_t<>, void()>(
            [state, caller](auto handler) {
                // The waiter's cancellation slot is deliberately left alone.
                state->whenFinished([back = HandBack<void()>(std::move(handler), caller)]() mutable { back.complete(); });
            },
            asio::use_awaitable);
        co_return state->result();
    }

    template <typename Function>
    static asio::awaitable<void> run(std::shared_ptr<State> state, Function function)
    {
        // Cancellation works like a flag that cancellable waits check, so that a cancelled task
        // can still wait for the tasks it joins.
        co_await asio::this_coro::throw_if_cancelled(false);
        state->markStarted();
        std::exception_ptr error;
        std::optional<detail::TaskValue<T>> value;
        try {
            if constexpr (std::is_void_v<T>) {
                co_await function();
                value.emplace();
            } else {
                value.emplace(co_await function());
            }
        } catch (...) {
            error = std::current_exception();
        }
        state->finish(std::move(error), std::move(value));
    }

    // An observer's exception is the only one that reaches here; it leaves the loop's run().
    struct Completion {
        void operator()(std::exception_ptr error) const
        {
            if (error)
                std::rethrow_exception(error);
        }
    };

    std::shared_ptr<State> state_;
};

template <typename Executor, typename Function>
Task(Executor, Function) -> Task<typename std::invoke_result_t<Function>::value_type>;

}
