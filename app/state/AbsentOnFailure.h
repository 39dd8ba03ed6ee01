#pragma once

#include "core/Asio.h"

#include <optional>

namespace tovrin {

// The fetch's value, or nothing when it fails in any way: for what the next check fetches again.
template <typename T>
asio::awaitable<std::optional<T>> absentOnFailure(asio::awaitable<T> fetch)
{
    try {
        co_return co_await std::move(fetch);
    } catch (...) {
        co_return std::nullopt;
    }
}

}
