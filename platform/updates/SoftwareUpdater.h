#pragma once

#include <functional>

namespace tovrin::platform::updates {

// What the application asks of its update engine; the scripted engine of the tests stands in
// for the real one behind it.
class SoftwareUpdater {
public:
    virtual ~SoftwareUpdater() = default;

    // Starts the engine at launch. Throws UpdaterError when it cannot run at all.
    virtual void start() = 0;
    // Whether a check may start now (the menu item's enablement).
    virtual bool canCheckForUpdates() const = 0;
    // `changed` is told, on the engine's own thread, each time canCheckForUpdates() changes once
    // the engine runs: whenever a check, download or install starts or ends, whatever started it.
    virtual void observeCanCheckForUpdates(std::function<void()> changed) = 0;
    // A check the user asked for; nothing unless canCheckForUpdates().
    virtual void checkForUpdates() = 0;
    // Called by the application's quit path.
    virtual void applicationWillTerminate() = 0;
};

}
