#include "app/state/AppState.h"

#include "app/state/AppStateLogger.h"
#include "app/state/ErrorFields.h"
#include "app/state/NotifiedName.h"
#include "kit/api/sessions/Keychain.h"
#include "platform/bundle/Bundle.h"
#include "platform/notifications/UserNotificationCenter.h"

namespace tovrin {

namespace {

using platform::notifications::AuthorizationOptions;
using platform::notifications::UserNotificationCenter;

}

asio::awaitable<void> AppState::expireSession(std::string deviceId, Tovrind::Session session)
{
    // A rejection that comes after a new sign-in or a sign-out changes nothing.
    if (!hasActiveSession(session, deviceId))
        co_return;
    auto self = shared_from_this();
    clearSessionState(deviceId);
    expired.mutate([&](auto& ids) { ids.insert(deviceId); });
    rebuildDevices();
    recordSignOut(deviceId, false);
    // Only the rejected login's item goes: a sign-in may store a new one meanwhile.
    co_await Keychain::deleteSession(session);

    try {
        co_await unmountShares(deviceId);
    } catch (...) {
        // The session is gone all the same; the user is still told.
        const auto fields = errorFields(std::current_exception());
        appStateLogger().error("Expired-session unmount failed: device=%{private,mask.hash}s domain=%{public}s "
                               "code=%{public}ld description=%{private}s",
                               deviceId, fields.domain, fields.code, fields.description);
    }
    settleSignOut(deviceId);
    co_await notifySessionExpired(deviceId);
}

asio::awaitable<void> AppState::notifySessionExpired(std::string deviceId)
{
    if (notifiedExpired->contains(deviceId))
        co_return;
    // One attempt per expiry, whatever becomes of it: marked before the first wait.
    notifiedExpired.mutate([&](auto& ids) { ids.insert(deviceId); });
    if (platform::bundle::Bundle::main().identifier.empty())
        co_return;
    auto self = shared_from_this();
    auto& center = UserNotificationCenter::current();
    try {
        if (!co_await center.requestAuthorization(AuthorizationOptions::alert))
            co_return;
    } catch (...) {
        co_return;
    }
    const auto saved = config->savedDevices().find(deviceId);
    // The device's name comes from the device: it must not reorder, break or crowd out the sentence.
    const std::string title =
        saved != config->savedDevices().end() ? notifiedName(saved->second.displayName()) : "your device";
    try {
        co_await center.add("expired-" + deviceId, "Session expired",
                            "Your login session for " + title + " has expired. Open Tovrin to reconnect.");
    } catch (...) {
        // A notification that cannot be shown leaves only the mark.
    }
}

}
