/*
 * Registers the app as a login item by default and lets the user switch this on and off. The
 * default is settled once and remembered under a key in the user defaults, so a later launch does
 * not undo the user's choice; the toggle goes by the service's current status and leaves the key
 * alone.
 */
#include "app/state/AppState.h"
#include "app/state/AppStateLogger.h"

#include "platform/defaults/UserDefaults.h"
#include "platform/loginitems/MainAppService.h"

namespace tovrin {

namespace {

using platform::loginitems::MainAppService;
using platform::loginitems::ServiceError;
using Status = MainAppService::Status;

constexpr std::string_view defaultAppliedKey = "launchAtLoginDefaultApplied";

// The codes of failures that may pass: the registration is tried again at the next launch.
bool isTransient(const ServiceError& error)
{
    return error.code() == 2 || error.code() == 7;
}

}

// The key is written once the outcome is final. A failure with code 2 leaves it unset, so the next
// launch tries again; one with code 5 sets it, and no further attempt is made.
void AppState::applyDefaultLaunchAtLogin()
{
    auto defaults = platform::defaults::UserDefaults::standard();
    if (defaults.boolean(defaultAppliedKey) == true)
        return;
    auto service = platform::loginitems::mainApp();
    switch (service->status()) {
    case Status::notRegistered:
    case Status::notFound:
        try {
            service->registerService();
            defaults.setBoolean(defaultAppliedKey, true);
        } catch (const ServiceError& error) {
            if (!isTransient(error))
                defaults.setBoolean(defaultAppliedKey, true);
            appStateLogger().error("Default launch at login registration failed: domain=%{public}s code=%{public}ld description=%{private}s",
                         ServiceError::domain, error.code(), error.what());
        }
        break;
    case Status::enabled:
    case Status::requiresApproval:
        // The user's or the system's choice stands.
        defaults.setBoolean(defaultAppliedKey, true);
        break;
    // An unknown status settles nothing: the key stays unset and the next launch looks again.
    default:
        break;
    }
}

// While approval is pending, the system settings are opened instead of registering again. A
// ServiceError is logged and not passed on to the caller.
void AppState::toggleLaunchAtLogin()
{
    auto service = platform::loginitems::mainApp();
    try {
        switch (service->status()) {
        case Status::enabled:
            service->unregisterService();
            break;
        case Status::requiresApproval:
            service->openSystemSettingsLoginItems();
            break;
        case Status::notRegistered:
        case Status::notFound:
            service->registerService();
            break;
        default:
            break;
        }
    } catch (const ServiceError& error) {
        appStateLogger().error("Launch at login change failed: domain=%{public}s code=%{public}ld description=%{private}s",
                     ServiceError::domain, error.code(), error.what());
    }
}

}
