#pragma once

#include "app/interface/bridge/StateBridge.h"
#include "app/interface/gallery/GalleryDetailCalls.h"

#include <QObject>
#include <QPointer>

#include <exception>
#include <vector>

namespace tovrin::interface::gallery {

// A state for pictures: the fixture's snapshot, and work that runs only when a fixture says so;
// a fixture may answer the calls a view posted with a failure of its choice, or through the
// device page's scripted calls.
class GalleryBridge final : public StateBridge {
public:
    StateSnapshot state;
    // The device page's calls while this bridge's picture is taken.
    GalleryDetailCalls calls;

    const StateSnapshot& snapshot() const override { return state; }

    WorkHandle run(QObject* receiver, Work work, Completion done) override;

    // Completes every call posted so far with `failure`.
    void failPending(std::exception_ptr failure);
    // Runs the work of every call posted so far, without a state, and completes it with its
    // outcome: for work that asks nothing of the state, such as probes the fixture scripted.
    void runPending();
    // Runs the work posted so far, and from now on each piece as soon as it is posted, without a
    // state: only the device page's work may be answered so, by `calls`. The outcome of later
    // work comes back through the event loop, as the state thread's would.
    void answerWork();
    // Work posted from now on waits again.
    void holdWork() { answering_ = false; }

private:
    struct Pending {
        QPointer<QObject> receiver;
        Work work;
        Completion done;
    };
    std::vector<Pending> pending_;
    bool answering_ = false;
};

}
