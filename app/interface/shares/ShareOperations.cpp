/*
 * Binds each operation to a coroutine that awaits the matching AppState call. The state pointer is
 * taken by value, so the coroutine's frame keeps the state alive until that call ends.
 */
#include "app/interface/shares/ShareOperations.h"

#include "app/state/AppState.h"

#include <optional>

namespace tovrin::interface {

namespace {

asio::awaitable<void> syncInForeground(std::shared_ptr<AppState> state, std::string deviceId)
{
    co_await state->syncShares(std::move(deviceId), false, std::nullopt);
}

asio::awaitable<void> enableHomeShare(std::shared_ptr<AppState> state, std::string deviceId)
{
    co_await state->enableHomeShare(std::move(deviceId));
}

}

ShareOperations ShareOperations::ofState()
{
    return {.reconnect = &syncInForeground, .shareHomeFolder = &enableHomeShare};
}

}
