#include "core/Cancellation.h"

namespace tovrin {

asio::awaitable<bool> isCancelled()
{
    asio::cancellation_state state = co_await asio::this_coro::cancellation_state;
    const bool cancelled = state.cancelled() != asio::cancellation_type::none;
    co_return cancelled;
}

asio::awaitable<void> checkCancellation()
{
    // Read here rather than through isCancelled(): every request checks, and a frame less counts.
    asio::cancellation_state state = co_await asio::this_coro::cancellation_state;
    if (state.cancelled() != asio::cancellation_type::none)
        throw CancellationError();
}

}
