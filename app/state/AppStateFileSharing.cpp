#include "app/state/AppState.h"

namespace tovrin {

bool AppState::isFileSharingEnabled(const std::string& deviceId) const
{
    if (const auto access = sambaAccess->find(deviceId); access != sambaAccess->end())
        return access->second.enabled;
    // Until the account's access is read, only the owner is taken to have file sharing.
    const auto session = sessions->find(deviceId);
    return session != sessions->end() && session->second.accountId == "0";
}

}
