#pragma once

#include "kit/core/Cancellation.h"

#include <boost/asio/bind_cancellation_slot.hpp>

#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <type_traits>
#include <utility>
#include <variant>
#include <vector>

namespace tovrin {

namespace detail {

template <typename T>
using TaskValue = std::conditional_t<std::is_void_v<T>, std::monostate, T>;

// What a task and everyone waiting for it share. Finished once; waiters are resumed on their
// own executors.
template <typename T>
class TaskState {
public:
    explicit TaskState(asio::any_io_executor executor) : executor_(std::move(executor)) {}

    const asio::any_io_executor& executor() const { return executor_; }
    asio::cancellation_slot slot() { return signal_.slot(); }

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
        asio::dispatch(executor_, [this, self = self_.lock()] {
            if (self)
                signal_.emit(asio::cancellation_type::terminal);
        });
    }

    void markStarted()
    {
        bool cancelled;
        {
            std::lock_guard lock(mutex_);
            started_ = true;
            cancelled = cancelRequested_;
        }
        if (cancelled)
            signal_.emit(asio::cancellation_type::terminal);
    }

    void finish(std::exception_ptr error, std::optional<TaskValue<T>> value)
    {
        std::vector<std::function<void()>> observers;
        {
            std::lock_guard lock(mutex_);
            if (error)
                outcome_.emplace(translated(std::move(error)));
            else
                outcome_.emplace(std::move(*value));
            observers.swap(observers_);
        }
        for (auto& observer : observers)
            observer();
    }

    // Calls `observer` once the task has ended (at once when it has).
    void whenFinished(std::function<void()> observer)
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
        if (auto* error = std::get_if<std::exception_ptr>(&*outcome_))
            std::rethrow_exception(*error);
        if constexpr (!std::is_void_v<T>)
            return std::get<T>(*outcome_);
    }

    void adopt(const std::shared_ptr<TaskState>& self) { self_ = self; }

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
    asio::cancellation_signal signal_;
    std::weak_ptr<TaskState> self_;
    mutable std::mutex mutex_;
    bool started_ = false;
    bool cancelRequested_ = false;
    std::optional<std::variant<TaskValue<T>, std::exception_ptr>> outcome_;
    std::vector<std::function<void()>> observers_;
};

}

// An independent task: it starts at once on its executor and runs until its body ends, whoever
// waits for it. Any number of callers can await value(); each gets the value or the same error.
// A waiting caller's own cancellation neither ends its wait nor cancels the task: only cancel() does.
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
        state_->adopt(state_);
        asio::co_spawn(state_->executor(), run<Function>(state_, std::move(function)),
                       asio::bind_cancellation_slot(state_->slot(), Completion{state_}));
    }

    // Asks the task to stop: the wait it is in throws CancellationError, and so does every
    // cancellable wait after it.
    void cancel() const { state_->cancel(); }

    bool isCancelled() const { return state_->isCancelled(); }
    bool isFinished() const { return state_->isFinished(); }
    bool sameTask(const Task& other) const { return state_ == other.state_; }

    // The value or the error of a task that has finished (for observers of whenFinished).
    T result() const { return state_->result(); }

    // Waits until the task has ended, then answers its value or throws its error.
    asio::awaitable<T> value() const { return waitFor(state_); }

    // Calls `observer` on some thread once the task has ended.
    void whenFinished(std::function<void()> observer) const { state_->whenFinished(std::move(observer)); }

private:
    using State = detail::TaskState<T>;

    static asio::awaitable<T> waitFor(std::shared_ptr<State> state)
    {
        co_await asio::async_initiate<const asio::use_awaitable_t<>, void()>(
            [state](auto handler) {
                // The waiter's cancellation slot is deliberately left alone.
                auto resume = std::make_shared<decltype(handler)>(std::move(handler));
                state->whenFinished([resume] { asio::post(std::move(*resume)); });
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
        try {
            if constexpr (std::is_void_v<T>) {
                co_await function();
                state->finish(nullptr, std::monostate{});
            } else {
                T value = co_await function();
                state->finish(nullptr, std::move(value));
            }
        } catch (...) {
            state->finish(std::current_exception(), std::nullopt);
        }
    }

    // Asio's spawned thread keeps using the task's cancellation signal while it unwinds after
    // calling this, so the state is released only by a later turn of the loop.
    struct Completion {
        std::shared_ptr<State> state;
        void operator()(std::exception_ptr)
        {
            auto executor = state->executor();
            asio::post(executor, [keep = std::move(state)] {});
        }
    };

    std::shared_ptr<State> state_;
};

template <typename Executor, typename Function>
Task(Executor, Function) -> Task<typename std::invoke_result_t<Function>::value_type>;

}
