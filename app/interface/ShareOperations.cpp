#include "app/interface/ShareOperations.h"

#include "app/state/AppState.h"

#include <stdexcept>

namespace tovrin::interface {

namespace {

// Stands in until the state offers its share operations.
asio::awaitable<void> unavailable(std::shared_ptr<AppState>, std::string)
{
    throw std::logic_error("Sharing isn\u2019t available yet.");
    co_return;
}

}

ShareOperations ShareOperations::ofState()
{
    return {.reconnect = &unavailable, .shareHomeFolder = &unavailable};
}

}
