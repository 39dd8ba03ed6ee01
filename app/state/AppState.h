#pragma once

namespace tovrin {

// The application's one state object; it lives on the main loop.
class AppState {
public:
    // At launch: registers the app as a login item once, unless an earlier launch settled that
    // ("launchAtLoginDefaultApplied" in the standard defaults). Failures are logged.
    void applyDefaultLaunchAtLogin();
    // The menu's launch-at-login entry: unregisters, opens the login-item settings or registers,
    // by the current status. It never settles the default, so turning it off stays off.
    void toggleLaunchAtLogin();
};

}
