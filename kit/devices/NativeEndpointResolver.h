#pragma once

#include "core/Clock.h"
#include "core/Task.h"
#include "kit/devices/EndpointVerification.h"
#include "kit/devices/TovrindTarget.h"

#include <chrono>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace tovrin {

// Picks the host under which a device is reached: it verifies the target's hosts concurrently,
// takes the first that proves to be the device and remembers it per device. Concurrent callers
// for the same device and hosts share one resolution. Tailscale addresses get a head start of
// `tailscalePreferenceWindow` when the device has other hosts too.
//
// An actor on the main loop: call it only from tasks on the main loop, where its resolutions run.
class NativeEndpointResolver {
public:
    explicit NativeEndpointResolver(Duration tailscalePreferenceWindow = std::chrono::seconds(1));

    // The one resolver of the process, made on first use with a window of 1 s.
    static NativeEndpointResolver& shared();

    // The working host of the target's device, leaving out `excluding` (in any letter case).
    // Throws CancellationError, the highest-ranked EndpointRejection of the hosts that answered,
    // or EndpointResolutionError when no host could be used.
    asio::awaitable<std::string> resolve(Tovrind::Target target, std::optional<std::string> excluding, EndpointVerifier verify);

    // Forgets the device's winner, so the next resolution races its hosts again.
    void removeWinner(const std::string& deviceId);
    // The same, only when the winner is `host` apart from letter case.
    void removeWinner(const std::string& deviceId, std::string_view host);

    const std::map<std::string, std::string>& winners() const { return winners_; }
    std::size_t resolutionsInProgress() const { return resolutionTasks_.size(); }

private:
    // A device and its candidate hosts, lower-cased and sorted: callers that list the same hosts
    // in another order or letter case share a resolution.
    struct ResolutionKey {
        std::string deviceId;
        std::vector<std::string> hosts;

        auto operator<=>(const ResolutionKey&) const = default;
    };

    void endResolution(const ResolutionKey& key, const Task<std::string>& task);

    Duration tailscalePreferenceWindow_;
    std::map<std::string, std::string> winners_;
    std::map<ResolutionKey, Task<std::string>> resolutionTasks_;
};

}
