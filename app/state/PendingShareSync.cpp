#include "app/state/AppState.h"

namespace tovrin {

// Stand-ins until the share synchronisation lands: nothing is mounted, so nothing is unmounted.

asio::awaitable<void> AppState::syncShares(std::string, bool, std::optional<Tovrind::UserInfo>)
{
    co_return;
}

asio::awaitable<void> AppState::unmountShares(std::string)
{
    co_return;
}

}
