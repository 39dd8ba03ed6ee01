/*
 * Carries snapshots and work outcomes from the state thread to the GUI thread. Snapshots pass
 * through a one-place slot guarded by a mutex, are compared with the last one and turned into
 * signals. Work gets a number in `run`, and its completion waits in `pending_` under that number
 * until `complete`, `cancel` or `quit` removes it. Only the slot is locked; the rest is left to
 * the GUI thread.
 */
#include "app/interface/bridge/AppStateModel.h"

#include <QMetaObject>

namespace tovrin::interface {

AppStateModel::AppStateModel(StateThread::MakeState makeState, QObject* parent) : QObject(parent)
{
    // The state thread hands everything over through queued calls: they run here on the GUI
    // thread, and never once this object is gone. A completion is queued after the snapshots
    // published before it, so it finds the state it left, or a newer one.
    thread_ = std::make_unique<StateThread>(
        std::move(makeState),
        [this](StateSnapshot snapshot) {
            std::lock_guard lock(publishedLock_);
            // An empty slot means no call is queued to drain it. Three snapshots in a row before
            // the GUI thread runs queue one call, which finds the third.
            const bool taken = !published_;
            published_ = std::move(snapshot);
            if (taken)
                QMetaObject::invokeMethod(this, &AppStateModel::applyPublished, Qt::QueuedConnection);
        },
        [this](std::uint64_t id, std::exception_ptr failure) {
            QMetaObject::invokeMethod(this, [this, id, failure] { complete(id, failure); }, Qt::QueuedConnection);
        });
}

AppStateModel::~AppStateModel()
{
    quit();
}

WorkHandle AppStateModel::run(QObject* receiver, Work work, Completion done)
{
    if (quitting_)
        return {};
    // Numbers start at 1 and are not reused, so a late outcome cannot meet another request's
    // entry.
    const auto id = ++generation_;
    // Records whether a receiver was given, since a QPointer reads null both for none and for a
    // destroyed one.
    pending_.emplace(id, Pending{receiver, receiver != nullptr, std::move(done)});
    thread_->start(id, std::move(work));
    // The handle may outlive this object; the QPointer then makes cancelling do nothing.
    return WorkHandle([self = QPointer(this), id] {
        if (self)
            self->cancel(id);
    });
}

void AppStateModel::quit()
{
    if (std::exchange(quitting_, true))
        return;
    // Cleared before the thread stops, so outcomes still queued find no entry.
    pending_.clear();
    thread_->stop();
}

void AppStateModel::applyPublished()
{
    std::unique_lock lock(publishedLock_);
    // Never empty here: one call is queued per filling of the slot, and only this method empties
    // it.
    auto snapshot = std::move(*published_);
    published_.reset();
    // Unlocked before signalling, so slow slots do not hold up the state thread's next
    // publication.
    lock.unlock();
    apply(std::move(snapshot));
}

void AppStateModel::apply(StateSnapshot snapshot)
{
    // The new snapshot is in place before the first signal, so slots that read `snapshot()` see
    // the new values.
    const auto before = std::exchange(snapshot_, std::move(snapshot));
    const auto& after = snapshot_;
    if (before == after)
        return;
    if (before.devices != after.devices)
        Q_EMIT devicesChanged();
    if (before.updateRequiredDevices != after.updateRequiredDevices)
        Q_EMIT updateRequiredDevicesChanged();
    if (before.configStorageIssue != after.configStorageIssue)
        Q_EMIT configStorageIssueChanged();
    if (before.initialDiscoveryInProgress != after.initialDiscoveryInProgress)
        Q_EMIT initialDiscoveryInProgressChanged();
    if (before.scanning != after.scanning)
        Q_EMIT scanningChanged();
    if (before.isBusy != after.isBusy)
        Q_EMIT isBusyChanged();
    if (before.allSavedDevicesDisconnected != after.allSavedDevicesDisconnected)
        Q_EMIT allSavedDevicesDisconnectedChanged();
    if (before.answers != after.answers)
        Q_EMIT answersChanged();
    Q_EMIT snapshotChanged();
}

void AppStateModel::complete(std::uint64_t id, std::exception_ptr failure)
{
    const auto found = pending_.find(id);
    // A cancelled request's late outcome finds nothing here.
    if (found == pending_.end())
        return;
    auto pending = std::move(found->second);
    // Removed before `done` runs, as `done` may itself call `run` or `cancel` and change the map.
    pending_.erase(found);
    if (pending.guarded && !pending.receiver)
        return;
    if (pending.done)
        pending.done(failure);
}

void AppStateModel::cancel(std::uint64_t id)
{
    // Work that has finished or was cancelled before has no entry, so the thread is not asked
    // again.
    if (pending_.erase(id) && !quitting_)
        thread_->cancel(id);
}

}
