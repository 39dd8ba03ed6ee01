/*
 * Adapts the update controller to the interface the tray menu reads, passing each call straight
 * through and keeping no state of its own.
 */
#pragma once

#include "app/interface/shell/UpdateMenuSource.h"
#include "app/updates/UpdateController.h"

namespace tovrin::interface {

// The tray menu's update item, served by the application's update controller.
class UpdateControllerMenu final : public UpdateMenuSource {
public:
    explicit UpdateControllerMenu(updates::UpdateController& controller) : controller_(controller) {}

    bool canCheckForUpdates() const override { return controller_.canCheckForUpdates(); }
    std::optional<std::string> availableUpdateVersion() const override { return controller_.availableUpdateVersion(); }
    void checkForUpdates() override { controller_.checkForUpdates(); }

private:
    // Held by reference and not owned, so the controller must outlive this object.
    updates::UpdateController& controller_;
};

}
