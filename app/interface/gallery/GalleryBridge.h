#pragma once

#include "app/interface/StateBridge.h"

#include <QObject>
#include <QPointer>

#include <exception>
#include <utility>
#include <vector>

namespace tovrin::interface::gallery {

// A state for pictures: the fixture's snapshot, and work that never runs; a fixture may answer
// the calls a view posted with a failure of its choice.
class GalleryBridge final : public StateBridge {
public:
    StateSnapshot state;

    const StateSnapshot& snapshot() const override { return state; }

    WorkHandle run(QObject* receiver, Work, Completion done) override
    {
        pending_.push_back({receiver, std::move(done)});
        return {};
    }

    // Completes every call posted so far with `failure`.
    void failPending(std::exception_ptr failure)
    {
        for (auto& call : std::exchange(pending_, {})) {
            if (call.receiver)
                call.done(failure);
        }
    }

private:
    struct Pending {
        QPointer<QObject> receiver;
        Completion done;
    };
    std::vector<Pending> pending_;
};

}
