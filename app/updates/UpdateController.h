#pragma once

#include "app/updates/UpdateEngine.h"
#include "app/updates/UpdaterBridge.h"

#include <QObject>

#include <memory>
#include <optional>
#include <string>

namespace tovrin::updates {

class TovrinUpdateUserDriver;

// The application's side of the update engine: starts it at launch, serves the tray menu's
// update item ("Check for Updates…" / "Update Available…") and remembers across launches which
// update is waiting. GUI thread only.
class UpdateController final : public QObject {
    Q_OBJECT

public:
    explicit UpdateController(UpdateEngine engine, std::shared_ptr<TovrinUpdateUserDriver> userDriver = nullptr);
    ~UpdateController() override;

    // Starts the engine, once, at launch. When it cannot run, the "Software Update is
    // unavailable" window says why and the application goes on.
    void start();

    // The machine version of the update last found and not yet installed: the menu then reads
    // "Update Available…".
    const std::optional<std::string>& availableUpdateVersion() const { return availableUpdateVersion_; }
    // Whether a check may start now: the menu item's enablement.
    bool canCheckForUpdates() const;
    // The menu's action: a check when one may start, else the update window, if any, comes to
    // the front.
    void checkForUpdates();
    // The application's quit path: an update chosen for installing on quit is installed now.
    void applicationWillTerminate();

    // Stores the version and writes it to the user defaults; nothing removes it from them.
    void setAvailableUpdateVersion(std::optional<std::string> version);
    // The stored version while it is a newer build than the running one; otherwise the key is
    // removed and nothing answered.
    static std::optional<std::string> storedAvailableUpdateVersion();
    // The running version for messages: the short version string, or "this version".
    static std::string currentVersionText();

    TovrinUpdateUserDriver& userDriver() const { return *userDriver_; }

signals:
    // The available version or whether a check may start changed.
    void changed();

private:
    std::optional<std::string> availableUpdateVersion_;
    std::shared_ptr<TovrinUpdateUserDriver> userDriver_;
    UpdaterBridge bridge_;
    bool started_ = false;
};

}
