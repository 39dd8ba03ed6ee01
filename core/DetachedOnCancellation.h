#pragma once

#include "core/Cancellation.h"
#include "core/HandBack.h"
#include "core/Task.h"

#include <memory>
#include <optional>
#include <utility>

namespace tovrin {

// Runs `operation` as an independent task on the caller's executor and waits for its value. A
// cancellation of the caller, before or during the wait, ends the wait at once with
// CancellationError; the operation is started all the same, runs on to its end, and its outcome
// is dropped. For blocking work that must be made even by a caller being cancelled (a keychain
// write at a quit) but must not hold that caller up.
template <typename T>
asio::awaitable<T> abandonedOnCancellation(asio::awaitable<T> operation)
{
    auto executor = co_await asio::this_coro::executor;
    Task<T> task(executor, std::move(operation));
    const auto cancellation = co_await asio::this_coro::cancellation_state;
    if (cancellation.cancelled() != asio::cancellation_type::none)
        throw CancellationError();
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

// abandonedOnCancellation() for work that a caller cancelled before it starts must not begin
// (a mount in the file system).
template <typename T>
asio::awaitable<T> detachedOnCancellation(asio::awaitable<T> operation)
{
    co_await checkCancellation();
    co_return co_await abandonedOnCancellation(std::move(operation));
}

}
