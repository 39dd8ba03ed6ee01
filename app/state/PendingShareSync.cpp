#include "app/state/AppState.h"

namespace tovrin {

// A stand-in until the share synchronisation lands: nothing is mounted.

asio::awaitable<void> AppState::syncShares(std::string, bool, std::optional<Tovrind::UserInfo>)
{
    co_return;
}

}
