#include "app/state/AppState.h"

namespace tovrin {

bool AppState::hasActiveSession(const Tovrind::Session& session, const std::string& deviceId) const
{
    if (disconnecting->contains(deviceId))
        return false;
    const auto current = sessions->find(deviceId);
    return current != sessions->end() && current->second.belongsToSameLogin(session);
}

}
