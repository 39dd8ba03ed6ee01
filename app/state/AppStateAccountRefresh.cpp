/*
 * Fetches the user record and the address list of one signed-in device side by side and stores
 * what comes back. Without a user record nothing is stored, while a missing address list merely
 * leaves the saved addresses alone. Samba access is published as soon as the user is known; the
 * saved profile and the rebuilt device list wait for the address fetch to end.
 */
#include "app/state/AppState.h"

#include "app/state/AbsentOnFailure.h"
#include "core/TaskGroup.h"
#include "kit/api/operations/AuthenticatedQueries.h"

namespace tovrin {

asio::awaitable<void> AppState::refreshAccountInfo(Tovrind::Target target, Tovrind::Session session, std::string deviceId)
{
    auto self = shared_from_this();
    // Outside the group's body: the fetch may still end after the body has returned.
    std::optional<std::vector<std::string>> addresses;
    co_await withTaskGroup<void>([&](TaskGroup<void>& group) -> asio::awaitable<void> {
        group.addTask([&]() -> asio::awaitable<void> {
            addresses = co_await absentOnFailure(Tovrind::ipAddresses(target, session));
        });
        const auto user = co_await absentOnFailure(Tovrind::user(target, session));
        // The session may have ended while the user was being fetched, so it is checked before
        // sambaAccess is written too.
        if (!user || !hasActiveSession(session, deviceId)) {
            group.cancelAll();
            co_return;
        }
        sambaAccess.mutate([&](auto& access) {
            access.insert_or_assign(deviceId, SambaAccess{.accountId = user->userId, .enabled = user->sambaEnabled,
                                                          .username = user->sambaUsername, .homePath = user->homePath});
        });
        co_await group.waitForAll();
        // A sign-out or another login during the address fetch must not be overwritten.
        if (!hasActiveSession(session, deviceId))
            co_return;
        changeConfig([&](Config& config) {
            config.update(deviceId, [&](SavedDevice& saved) {
                saved.saveAccountProfile(user->userId, user->name, user->wallpaper.id, user->wallpaper.brandColorHsl,
                                         user->role);
                // An absent list means the fetch failed, and the old addresses stay.
                if (addresses)
                    saved.replaceAvailableAddresses(*addresses);
            });
        });
        rebuildDevices();
    });
}

}
