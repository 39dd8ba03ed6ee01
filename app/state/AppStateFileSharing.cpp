/*
 * Tells whether file sharing is on for a device's account and adds the account's home folder as a
 * share. Adding is followed by a look at the device's shares when the connection failed, and by a
 * share sync while the login is still active.
 */
#include "app/state/AppState.h"

#include "kit/api/operations/AuthenticatedMutations.h"
#include "kit/api/operations/AuthenticatedQueries.h"
#include "kit/api/requests/Error.h"

#include <algorithm>

namespace tovrin {

// A read access record decides, even when it says disabled; the session's account is consulted
// only without one.
bool AppState::isFileSharingEnabled(const std::string& deviceId) const
{
    if (const auto access = sambaAccess->find(deviceId); access != sambaAccess->end())
        return access->second.enabled;
    // Until the account's access is read, only the owner is taken to have file sharing.
    const auto session = sessions->find(deviceId);
    return session != sessions->end() && session->second.accountId == "0";
}

asio::awaitable<void> AppState::enableHomeShare(std::string deviceId)
{
    auto self = shared_from_this();
    const auto deviceTarget = target(deviceId);
    const auto current = sessions->find(deviceId);
    const auto access = sambaAccess->find(deviceId);
    // The access record must belong to the session's account, or the home path of an earlier login
    // would be shared.
    if (!deviceTarget || current == sessions->end() || access == sambaAccess->end() || !access->second.enabled ||
        access->second.accountId != current->second.accountId)
        co_return;
    // Copied before the first wait, since the maps may change during it and leave the iterators
    // dangling.
    const auto session = current->second;
    const auto homePath = access->second.homePath;

    // Kept for later because a coroutine cannot wait inside a catch handler.
    std::exception_ptr lostReply;
    try {
        co_await Tovrind::addShare(*deviceTarget, session, homePath);
    } catch (const Tovrind::Error& error) {
        if (!error.isConnectivityFailure())
            throw;
        lostReply = std::current_exception();
    }
    // The share may have been added all the same, with only the reply lost.
    if (lostReply) {
        const auto shares = co_await Tovrind::shares(*deviceTarget, session);
        if (std::ranges::find(shares, homePath, &Tovrind::Share::path) == shares.end())
            std::rethrow_exception(lostReply);
    }
    if (hasActiveSession(session, deviceId))
        startTask([self, deviceId]() { return self->syncShares(deviceId, false); });
}

}
