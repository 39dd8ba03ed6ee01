#pragma once

#include "core/HandBack.h"

#include <exception>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <type_traits>
#include <variant>

namespace tovrin {

// A labelled queue that runs blocking work off the main loop, on the process's worker threads.
// A serial queue runs one item at a time, in the order they were queued; a concurrent queue runs
// them side by side.
class DispatchQueue {
public:
    static DispatchQueue serial(std::string label);
    static DispatchQueue concurrent(std::string label);

    const std::string& label() const;

    // Runs `work` on the queue, then resumes the caller on its own executor with the result or
    // the exception. The work and its captures are gone before the caller resumes. The work is
    // not interrupted by the caller's cancellation.
    template <typename Work>
    asio::awaitable<std::invoke_result_t<Work>> run(Work work) const
    {
        using Result = std::invoke_result_t<Work>;
        using Value = std::conditional_t<std::is_void_v<Result>, std::monostate, Result>;
        using Back = HandBack<void(std::exception_ptr, std::optional<Value>)>;
        auto caller = co_await asio::this_coro::executor;
        auto value = co_await asio::async_initiate<const asio::use_awaitable_t<>, void(std::exception_ptr, std::optional<Value>)>(
            [queue = *this, caller](auto handler, Work work) {
                queue.submit([work = std::optional<Work>(std::move(work)), back = Back(std::move(handler), caller)]() mutable {
                    std::exception_ptr error;
                    std::optional<Value> value;
                    try {
                        if constexpr (std::is_void_v<Result>) {
                            (*work)();
                            value.emplace();
                        } else {
                            value.emplace((*work)());
                        }
                    } catch (...) {
                        error = std::current_exception();
                    }
                    work.reset();
                    back.complete(std::move(error), std::move(value));
                });
            },
            asio::use_awaitable, std::move(work));
        if constexpr (!std::is_void_v<Result>)
            co_return std::move(*value);
    }

    // Runs `work` on the calling thread under the queue's exclusion, after what was queued before
    // it, and answers its result or rethrows its exception. It never needs a free worker, so
    // callers on the worker threads cannot starve each other.
    template <typename Work>
    std::invoke_result_t<Work> sync(Work work) const
    {
        using Result = std::invoke_result_t<Work>;
        std::exception_ptr error;
        std::optional<std::conditional_t<std::is_void_v<Result>, std::monostate, Result>> value;
        runExclusively([&]() noexcept {
            try {
                if constexpr (std::is_void_v<Result>) {
                    work();
                    value.emplace();
                } else {
                    value.emplace(work());
                }
            } catch (...) {
                error = std::current_exception();
            }
        });
        if (error)
            std::rethrow_exception(error);
        if constexpr (!std::is_void_v<Result>)
            return std::move(*value);
    }

    // Queues `work` without waiting for it. An exception it throws is reported on standard
    // error with the queue's label, and the queue goes on.
    template <typename Work>
    void async(Work work) const
    {
        submit(std::move(work));
    }

private:
    class Core;
    explicit DispatchQueue(std::shared_ptr<Core> core);

    void submit(std::move_only_function<void()> work) const;
    void runExclusively(const std::function<void()>& work) const;

    std::shared_ptr<Core> core_;
};

}
