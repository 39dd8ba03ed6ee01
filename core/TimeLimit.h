#pragma once

#include "core/Clock.h"
#include "core/TaskGroup.h"

namespace tovrin {

// Runs `operation` as a child task for at most `limit`: its value, or nothing when the limit
// passed first. The loser is cancelled and awaited before this returns; errors pass through.
// So the limit bounds the wait only for an operation that ends when it is cancelled. One that
// goes on regardless (work on a DispatchQueue, a wait for a Task's value) keeps this from
// returning until it ends, and then answers nothing; bound such work where it waits instead.
template <typename T>
asio::awaitable<std::optional<detail::TaskValue<T>>> withTimeLimit(Duration limit, asio::awaitable<T> operation)
{
    using Outcome = std::optional<detail::TaskValue<T>>;
    auto finish = [](asio::awaitable<T> work) -> asio::awaitable<Outcome> {
        if constexpr (std::is_void_v<T>) {
            co_await std::move(work);
            co_return std::monostate{};
        } else {
            co_return co_await std::move(work);
        }
    };
    auto expire = [](Duration after) -> asio::awaitable<Outcome> {
        co_await sleepFor(after);
        co_return std::nullopt;
    };
    co_return co_await withTaskGroup<Outcome>([&](TaskGroup<Outcome>& group) -> asio::awaitable<Outcome> {
        group.addTask(finish(std::move(operation)));
        group.addTask(expire(limit));
        auto first = co_await group.next();
        group.cancelAll();
        co_return std::move(*first);
    });
}

}
