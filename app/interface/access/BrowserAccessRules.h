#pragma once

#include "app/interface/access/AccessAvailability.h"
#include "app/interface/access/AccessMethod.h"
#include "app/interface/bridge/StateBridge.h"

#include <functional>
#include <optional>
#include <string>
#include <vector>

namespace tovrin::interface {

// One row of the browser-access list as the view shows it.
struct AccessRow {
    std::string url;
    std::string label;
    std::optional<std::string> accessType;
    std::optional<bool> isAvailable;  // none until known
    bool hasDivider = false;

    friend bool operator==(const AccessRow&, const AccessRow&) = default;
};

// The browser-access rows of one device and the check of which of its addresses answer. The
// check runs while the rows are shown and again whenever the device's id, saved flag or
// addresses change; its results outlive the rows being hidden.
class BrowserAccessRules {
public:
    // `changed` is called whenever rows() changed.
    BrowserAccessRules(StateBridge& bridge, std::string deviceId, std::function<void()> changed,
                       AccessAvailability::Probe probe = defaultProbe());

    // Takes over the device as the snapshot lists it.
    void update(const StateSnapshot& snapshot);
    // Whether the rows are on screen: the check runs only while they are.
    void setShown(bool shown);

    const std::vector<AccessRow>& rows() const { return rows_; }

    static AccessAvailability::Probe defaultProbe();

private:
    std::optional<Device> deviceIn(const StateSnapshot& snapshot) const;
    void refresh();
    std::vector<AccessRow> makeRows() const;

    std::string deviceId_;
    std::function<void()> changed_;
    std::optional<Device> device_;
    bool shown_ = false;
    AccessAvailability availability_;
    std::vector<AccessRow> rows_;
};

}
