#pragma once

#include "app/interface/bridge/StateBridge.h"
#include "core/Asio.h"

#include <compare>
#include <cstdint>
#include <functional>
#include <memory>
#include <map>
#include <optional>
#include <string>
#include <vector>

class QObject;

namespace tovrin::interface {

// What one availability check is for; a new check runs whenever it changes.
struct AccessAvailabilityContext {
    std::string deviceId;
    bool saved = false;
    std::vector<std::string> addresses;  // in the order the rows show them

    friend bool operator==(const AccessAvailabilityContext&, const AccessAvailabilityContext&) = default;
};

struct AccessEndpointKey {
    std::string deviceId;
    std::string address;

    friend auto operator<=>(const AccessEndpointKey&, const AccessEndpointKey&) = default;
};

// Whether a device answers as itself at each of its access addresses. One check runs at a time,
// on the state thread, every address at once; its results are written together when it ends,
// and never once it was stopped or replaced. Results are kept, overwritten by later checks of
// the same address.
class AccessAvailability {
public:
    using Probe = std::function<asio::awaitable<bool>(std::string host, std::string deviceId)>;

    // `changed` is called after results were written.
    AccessAvailability(StateBridge& bridge, std::function<void()> changed, Probe probe);
    ~AccessAvailability();
    AccessAvailability(const AccessAvailability&) = delete;
    AccessAvailability& operator=(const AccessAvailability&) = delete;

    // Checks the context's addresses unless it is the one already checked, stopping the check
    // under way. A device that is not saved is never checked.
    void check(const AccessAvailabilityContext& context);
    // Stops the check under way; the next check() runs anew.
    void stop();

    std::optional<bool> result(const AccessEndpointKey& key) const;

private:
    StateBridge& bridge_;
    std::function<void()> changed_;
    Probe probe_;
    std::unique_ptr<QObject> receiver_;  // the work's receiver: its completions end with the model
    std::optional<AccessAvailabilityContext> checked_;
    WorkHandle running_;
    // Tells a finished check from the current one, should its results arrive after it was replaced.
    std::uint64_t generation_ = 0;
    std::map<AccessEndpointKey, bool> results_;
};

}
