#pragma once

#include "core/Cancellation.h"
#include "core/HandBack.h"
#include "core/Task.h"

#include <memory>
#include <optional>
#include <utility>

namespace tovrin {

// Runs `operation` as an independent task on the caller's executor and waits for its value. A
// cancellation of the caller ends the wait at once with CancellationError; the operation runs on
// to its end, and its outcome is dropped. For work that cannot be called off (a mount in the
// file system) but must not hold up a caller that is being cancelled, such as a quit.
template <typename T>
asio::awaitable<T> detachedOnCancellation(asio::awaitable<T> operation)
{
    co_await checkCancellation();
    auto executor = co_await asio::this_coro::executor;
    Task<T> task(executor, std::move(operation));
    const bool finished = co_await asio::async_initiate<const asio::use_awaitable_t<>, void(bool)>(
        [&task, executor](auto handler) {
            // Whichever comes first, the task's end or the caller's cancellation, answers; both
            // come on the caller's single-threaded executor.
            auto back = std::make_shared<std::optional<HandBack<void(bool)>>>(
                std::in_place, std::move(handler), executor);
            auto answer = [back](bool ended) {
                if (auto taken = std::exchange(*back, std::nullopt))
                    taken->complete(ended);
            };
            if (auto slot = (*back)->slot(); slot.is_connected())
                slot.assign([answer](asio::cancellation_type) { answer(false); });
            task.whenFinished([answer] { answer(true); });
        },
        asio::use_awaitable);
    if (!finished)
        throw CancellationError();
    co_return task.result();
}

}
