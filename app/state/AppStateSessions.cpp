/*
 * Holds the steps that store, drop and check a device's login. The Keychain is written before the
 * maps in memory when a login is stored, and after them when it is cleared, so memory never shows
 * a login whose storing failed.
 */
#include "app/state/AppState.h"

#include "kit/api/sessions/Keychain.h"

namespace tovrin {

asio::awaitable<bool> AppState::storeSession(Tovrind::Session session, std::string deviceId)
{
    auto self = shared_from_this();
    // On failure nothing in memory has changed, and the caller has to end the login on the device.
    if (!co_await Keychain::setSession(session, deviceId))
        co_return false;
    sessionWritten(deviceId);
    // A new login supersedes a sign-out left unfinished; one under way now settles it itself.
    if (!disconnecting->contains(deviceId))
        settleSignOut(deviceId);
    sessions.mutate([&](auto& all) { all.insert_or_assign(deviceId, std::move(session)); });
    unavailableSessionIds.mutate([&](auto& ids) { ids.erase(deviceId); });
    // The old access may belong to another account; the next share synchronisation fills it anew.
    sambaAccess.mutate([&](auto& access) { access.erase(deviceId); });
    // The first share synchronisation of the new login must not take the old mounts for its own.
    sambaCredentials.mutate([&](auto& credentials) { credentials.erase(deviceId); });
    expired.mutate([&](auto& ids) { ids.erase(deviceId); });
    // A later expiry of this login is told again.
    notifiedExpired.mutate([&](auto& ids) { ids.erase(deviceId); });
    co_return true;
}

// Clears memory only and without a wait; the Keychain item is left to the caller. notifiedExpired
// stays, so only a new login allows another notice.
void AppState::clearSessionState(const std::string& deviceId)
{
    sessionWritten(deviceId);
    sessions.mutate([&](auto& all) { all.erase(deviceId); });
    connectionHosts.mutate([&](auto& hosts) { hosts.erase(deviceId); });
    unavailableSessionIds.mutate([&](auto& ids) { ids.erase(deviceId); });
    sambaAccess.mutate([&](auto& access) { access.erase(deviceId); });
    sambaCredentials.mutate([&](auto& credentials) { credentials.erase(deviceId); });
    // expireSession() sets this mark again, so it must do so after this call.
    expired.mutate([&](auto& ids) { ids.erase(deviceId); });
}

asio::awaitable<void> AppState::clearSession(std::string deviceId)
{
    auto self = shared_from_this();
    clearSessionState(deviceId);
    co_await Keychain::deleteSession(deviceId);
}

// False from the start of a disconnect, although the session stays in the map while shares are
// unmounted: work under way for that login stops at its next check.
bool AppState::hasActiveSession(const Tovrind::Session& session, const std::string& deviceId) const
{
    if (disconnecting->contains(deviceId))
        return false;
    const auto current = sessions->find(deviceId);
    return current != sessions->end() && current->second.belongsToSameLogin(session);
}

// Read from the saved device, so the answer outlives a sign-out.
std::optional<std::string> AppState::lastAccountId(const std::string& deviceId) const
{
    const auto saved = config->savedDevices().find(deviceId);
    if (saved == config->savedDevices().end())
        return std::nullopt;
    return saved->second.lastAccountId;
}

}
