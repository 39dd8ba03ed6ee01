/*
 * Reads the calling coroutine's cancellation state, as a bool or as a thrown CancellationError.
 */
#include "kit/core/Cancellation.h"

namespace tovrin {

asio::awaitable<bool> isCancelled()
{
    asio::cancellation_state state = co_await asio::this_coro::cancellation_state;
    // Any cancellation type counts, not just terminal.
    const bool cancelled = state.cancelled() != asio::cancellation_type::none;
    co_return cancelled;
}

asio::awaitable<void> checkCancellation()
{
    const bool cancelled = co_await isCancelled();
    if (cancelled)
        throw CancellationError();
}

}
