#pragma once

#include "app/updates/UpdateEngine.h"

#include <QObject>

#include <functional>
#include <memory>

namespace tovrin::platform::updates {
class UpdaterError;
class UserDriver;
}

namespace tovrin::updates {

// Carries calls between the engine, on its own thread, and the GUI thread: each driver call is
// brought to `driver` on the GUI thread and each answer taken back to the engine's thread, still
// acting at most once. Calls that arrive after the bridge is gone are dropped.
class UpdaterBridge final : public QObject {
    Q_OBJECT

public:
    UpdaterBridge(UpdateEngine engine, std::shared_ptr<platform::updates::UserDriver> driver);
    ~UpdaterBridge() override;

    // Makes and starts the engine; `failed` is told, on the GUI thread, why it cannot run.
    void start(std::function<void(const platform::updates::UpdaterError&)> failed);
    // The engine's answer as it last reported it: after it started, after each call, each step
    // it shows and each change of the answer.
    bool canCheckForUpdates() const { return canCheckForUpdates_; }
    void checkForUpdates();
    void applicationWillTerminate();

    struct Engine;

signals:
    void canCheckForUpdatesChanged();

private:
    // Runs the oldest report the engine queued.
    Q_INVOKABLE void deliver();
    void setCanCheckForUpdates(bool canCheck);

    std::shared_ptr<Engine> engine_;
    std::shared_ptr<platform::updates::UserDriver> driver_;
    bool canCheckForUpdates_ = false;
};

}
