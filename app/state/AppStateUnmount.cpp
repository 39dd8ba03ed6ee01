#include "app/state/AppState.h"

#include "app/state/AppStateLogger.h"
#include "app/state/OrchestrationErrors.h"
#include "core/CancellationError.h"

#include <algorithm>

namespace tovrin {

asio::awaitable<void> AppState::unmountShares(std::string deviceId)
{
    auto self = shared_from_this();
    const auto listed = deviceShares->find(deviceId);
    const auto snapshot = listed == deviceShares->end() ? ShareList() : listed->second;
    std::set<std::string> claimed;  // ascending: the order of the unmounts
    for (const auto& volume : co_await reconcileMounts(deviceId, {}))
        claimed.insert(volume.path);
    // A share still mounted from a volume not attributed to the device is not touched.
    const bool unclaimedMounted = std::ranges::any_of(snapshot, [&](const Share& share) {
        return share.mountPath && !claimed.contains(*share.mountPath) && Mounter::isMountPoint(*share.mountPath);
    });

    auto marked = snapshot.items();
    for (auto& share : marked)
        if (share.mountPath && claimed.contains(*share.mountPath))
            share.status = MountStatus::unmounting;
    deviceShares.mutate([&](auto& all) { all.insert_or_assign(deviceId, std::move(marked)); });
    rebuildDevices();

    bool failed = false;
    for (const auto& path : claimed) {
        std::exception_ptr failure;
        try {
            co_await Mounter::unmount(path);
        } catch (const CancellationError&) {
            // A quit: the unmount under way is left to the file system, the paths not yet tried
            // stay mounted.
            throw;
        } catch (...) {
            failure = std::current_exception();
        }
        // A refusal whose volume went all the same counts as done.
        if (!Mounter::isMountPoint(path)) {
            removeKnownMount(path, deviceId);
        } else if (failure) {
            failed = true;
            logFailure("Unmount failed: path=%{private,mask.hash}s domain=%{public}s code=%{public}ld "
                       "description=%{private}s",
                       path, failure);
        }
    }

    auto remaining = snapshot.items();
    for (auto& share : remaining) {
        if (share.mountPath && Mounter::isMountPoint(*share.mountPath)) {
            share.status = MountStatus::mounted;
        } else {
            share.status = MountStatus::unmounted;
            share.mountPath.reset();
        }
    }
    const bool sharesStayMounted = failed || unclaimedMounted;
    deviceShares.mutate([&](auto& all) {
        if (sharesStayMounted)
            all.insert_or_assign(deviceId, std::move(remaining));
        else
            all.erase(deviceId);
    });
    rebuildDevices();
    if (sharesStayMounted)
        throw ShareUnmountError();
}

}
