#pragma once

#include "kit/core/Asio.h"

#include <string>
#include <type_traits>

namespace tovrin {

// A labelled queue that runs blocking work off the main loop, on the process's worker threads.
// A serial queue runs one item at a time, in order; a concurrent queue runs them side by side.
class DispatchQueue {
public:
    static DispatchQueue serial(std::string label);
    static DispatchQueue concurrent(std::string label);

    const std::string& label() const { return label_; }
    const asio::any_io_executor& executor() const { return executor_; }

    // Runs `work` on the queue, then resumes the caller on its own executor with the result or
    // the exception. The work is not interrupted by the caller's cancellation.
    template <typename Work>
    asio::awaitable<std::invoke_result_t<Work>> run(Work work) const
    {
        using Result = std::invoke_result_t<Work>;
        co_return co_await asio::co_spawn(
            executor_,
            [work = std::move(work)]() mutable -> asio::awaitable<Result> { co_return work(); },
            asio::use_awaitable);
    }

    // Queues `work` without waiting for it.
    template <typename Work>
    void async(Work work) const
    {
        asio::post(executor_, std::move(work));
    }

private:
    DispatchQueue(std::string label, asio::any_io_executor executor)
        : label_(std::move(label)), executor_(std::move(executor))
    {
    }

    std::string label_;
    asio::any_io_executor executor_;
};

}
