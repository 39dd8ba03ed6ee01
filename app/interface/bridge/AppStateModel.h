#pragma once

#include "app/interface/bridge/StateBridge.h"
#include "app/interface/bridge/StateThread.h"

#include <QObject>
#include <QPointer>

#include <cstdint>
#include <map>
#include <memory>
#include <mutex>
#include <optional>

namespace tovrin::interface {

// The interface's one adaptor of AppState, on the GUI thread: it holds the last snapshot the
// state thread published and tells of each value that changed with it; work asked of it runs
// on the state thread and its outcome comes back here.
class AppStateModel final : public QObject, public StateBridge {
    Q_OBJECT

public:
    // Starts the state thread and makes the state there.
    explicit AppStateModel(StateThread::MakeState makeState, QObject* parent = nullptr);
    // Quits if quit() was not called.
    ~AppStateModel() override;

    const StateSnapshot& snapshot() const override { return snapshot_; }
    WorkHandle run(QObject* receiver, Work work, Completion done) override;

    // Refuses new work, drops every pending completion, cancels the running work, shuts the state
    // down and destroys it on its thread, then joins the thread. Nothing is unmounted.
    void quit();
    // The state thread's loop, for the components that live on it beside the state.
    asio::any_io_executor executor() const { return thread_->executor(); }

signals:
    // After any change, once the values below have signalled.
    void snapshotChanged();
    void devicesChanged();
    void updateRequiredDevicesChanged();
    void configStorageIssueChanged();
    void initialDiscoveryInProgressChanged();
    void scanningChanged();
    void isBusyChanged();
    void allSavedDevicesDisconnectedChanged();
    void answersChanged();

private:
    struct Pending {
        QPointer<QObject> receiver;
        bool guarded = false;
        Completion done;
    };

    // Takes the newest snapshot the state thread has published.
    void applyPublished();
    void apply(StateSnapshot snapshot);
    void complete(std::uint64_t id, std::exception_ptr failure);
    void cancel(std::uint64_t id);

    StateSnapshot snapshot_;
    // The newest snapshot not yet taken: one that comes before the GUI thread took the one before
    // replaces it, so a busy state never queues up copies of itself for the views.
    std::mutex publishedLock_;
    std::optional<StateSnapshot> published_;
    std::map<std::uint64_t, Pending> pending_;
    std::uint64_t generation_ = 0;
    bool quitting_ = false;
    std::unique_ptr<StateThread> thread_;
};

}
