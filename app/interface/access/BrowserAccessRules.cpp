/*
 * Builds a device's browser-access rows from the latest snapshot and the availability answers. New
 * snapshots, changes of visibility and finished checks all lead to refresh(), which first starts
 * or stops the check, then rebuilds the rows and reports only a real difference.
 */
#include "app/interface/access/BrowserAccessRules.h"

#include "core/AsciiCase.h"
#include "kit/api/identification/HostChecks.h"

#include <algorithm>
#include <utility>

namespace tovrin::interface {

BrowserAccessRules::BrowserAccessRules(StateBridge& bridge, std::string deviceId, std::function<void()> changed,
                                       AccessAvailability::Probe probe)
    : deviceId_(std::move(deviceId)), changed_(std::move(changed)),
      availability_(bridge, [this] { refresh(); }, std::move(probe))
{
    // Fills the first rows without refresh(), so construction neither starts a check nor calls
    // back into an owner that is still being built.
    device_ = deviceIn(bridge.snapshot());
    rows_ = makeRows();
}

AccessAvailability::Probe BrowserAccessRules::defaultProbe()
{
    return &Tovrind::isKnownEndpointAvailable;
}

void BrowserAccessRules::update(const StateSnapshot& snapshot)
{
    device_ = deviceIn(snapshot);
    refresh();
}

std::optional<Device> BrowserAccessRules::deviceIn(const StateSnapshot& snapshot) const
{
    const auto found = std::ranges::find(snapshot.devices, deviceId_, &Device::id);
    if (found == snapshot.devices.end())
        return std::nullopt;
    return *found;
}

void BrowserAccessRules::setShown(bool shown)
{
    shown_ = shown;
    refresh();
}

void BrowserAccessRules::refresh()
{
    if (shown_ && device_) {
        AccessAvailabilityContext context{device_->id, device_->saved, {}};
        for (const auto& method : accessMethods(*device_))
            context.addresses.push_back(method.address);
        // Finished results lead here too; the context is then unchanged and check() returns at
        // once, which keeps a check from triggering the next.
        availability_.check(context);
    } else {
        availability_.stop();
    }
    auto rows = makeRows();
    if (rows != rows_) {
        rows_ = std::move(rows);
        changed_();
    }
}

std::vector<AccessRow> BrowserAccessRules::makeRows() const
{
    const auto methods = device_ ? accessMethods(*device_) : std::vector<AccessMethod>{};
    std::vector<AccessRow> rows;
    for (const auto& method : methods) {
        auto available = availability_.result({deviceId_, method.address});
        // Only an unknown availability is filled in: the address the connection uses counts as
        // available until a check answers, but a checked false stands. device_ is set here, since
        // without it there are no methods.
        if (!available && device_->connectionHost && equalsIgnoringAsciiCase(*device_->connectionHost, method.address))
            available = true;
        // The divider flag is evaluated before the row is added, so the first row gets none and
        // later ones do.
        rows.push_back({method.url, method.address, method.type, available, !rows.empty()});
    }
    return rows;
}

}
