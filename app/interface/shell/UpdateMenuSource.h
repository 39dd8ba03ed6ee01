#pragma once

#include <optional>
#include <string>

namespace tovrin::interface {

// What the tray menu's update item reads of the application's updater, and what it asks of it.
class UpdateMenuSource {
public:
    virtual ~UpdateMenuSource() = default;

    // Whether the updater can start a check now; the item is enabled exactly then.
    virtual bool canCheckForUpdates() const = 0;
    // The version of an update found and not yet installed.
    virtual std::optional<std::string> availableUpdateVersion() const = 0;
    virtual void checkForUpdates() = 0;
};

}
