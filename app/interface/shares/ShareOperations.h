#pragma once

#include "core/Asio.h"

#include <functional>
#include <memory>
#include <string>

namespace tovrin {
class AppState;
}

namespace tovrin::interface {

// The state's share operations that the File Sharing section starts, run on the state thread.
struct ShareOperations {
    using Operation = std::function<asio::awaitable<void>(std::shared_ptr<AppState> state, std::string deviceId)>;

    // A foreground synchronisation of every share of the device.
    Operation reconnect;
    // Shares the account's whole Home folder; the state synchronises the shares itself afterwards.
    Operation shareHomeFolder;

    static ShareOperations ofState();
};

}
