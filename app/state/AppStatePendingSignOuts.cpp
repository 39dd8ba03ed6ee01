/*
 * Keeps sign-outs on record so that one cut short can be carried through later. recordSignOut()
 * notes the device with the paths of its known mounts, settleSignOut() drops the note once the
 * session is gone, and finishPendingSignOut() repeats the work from the note: session, identity,
 * then volumes.
 */
#include "app/state/AppState.h"

#include "app/state/AppStateLogger.h"
#include "core/CancellationError.h"
#include "kit/api/identification/LocalHTTPSEnrollment.h"
#include "kit/api/sessions/Keychain.h"

#include <algorithm>

namespace tovrin {

void AppState::recordSignOut(const std::string& deviceId, bool forgotten)
{
    PendingSignOuts::SignOut signOut{.forgotten = forgotten, .mounts = {}};
    if (const auto known = knownMounts->find(deviceId); known != knownMounts->end())
        for (const auto& share : known->second)
            signOut.mounts.push_back(share.path);
    // The sign-out goes on without the record: only a later end of the process would undo it.
    pendingSignOuts_.record(deviceId, std::move(signOut));
}

void AppState::settleSignOut(const std::string& deviceId)
{
    // A forgotten device's record stays here: forget() removes it itself, after the device's
    // identity is gone too.
    if (const auto found = pendingSignOuts_.all().find(deviceId);
        found != pendingSignOuts_.all().end() && !found->second.forgotten)
        pendingSignOuts_.remove(deviceId);
}

asio::awaitable<void> AppState::finishPendingSignOut(std::string deviceId)
{
    auto self = shared_from_this();
    const auto found = pendingSignOuts_.all().find(deviceId);
    if (found == pendingSignOuts_.all().end())
        co_return;
    // A copy, since the record may be replaced or removed during the waits below.
    const auto signOut = found->second;
    co_await Keychain::deleteSession(deviceId);
    if (signOut.forgotten)
        co_await Tovrind::forgetLocalHTTPSIdentity(deviceId);
    for (const auto& path : signOut.mounts) {
        // A path unmounted since the record was made needs nothing more.
        if (!Mounter::isMountPoint(path))
            continue;
        try {
            co_await Mounter::unmount(path);
        } catch (const CancellationError&) {
            // On cancellation the record stays whole, so the remaining volumes can be tried again.
            throw;
        } catch (...) {
            logFailure("Unmount failed: path=%{private,mask.hash}s domain=%{public}s code=%{public}ld "
                       "description=%{private}s",
                       path, std::current_exception());
        }
    }
    // A volume still in use is let go at a later launch; the device stays signed out meanwhile.
    if (std::ranges::none_of(signOut.mounts, [](const std::string& path) { return Mounter::isMountPoint(path); }))
        pendingSignOuts_.remove(deviceId);
}

}
