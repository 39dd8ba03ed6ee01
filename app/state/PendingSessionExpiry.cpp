/*
 * Moves a device from sessions to expired, provided hasActiveSession accepts the given session,
 * then rebuilds the devices.
 */
#include "app/state/AppState.h"

namespace tovrin {

asio::awaitable<void> AppState::expireSession(std::string deviceId, Tovrind::Session session)
{
    if (!hasActiveSession(session, deviceId))
        co_return;
    sessions.mutate([&](auto& all) { all.erase(deviceId); });
    expired.mutate([&](auto& ids) { ids.insert(deviceId); });
    rebuildDevices();
}

}
