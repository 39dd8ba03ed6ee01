#pragma once

#include "app/interface/StateBridge.h"

#include <boost/asio/co_spawn.hpp>
#include <boost/asio/io_context.hpp>

#include <QObject>
#include <QPointer>

#include <exception>
#include <utility>
#include <vector>

namespace tovrin::interface::gallery {

// A state for pictures: the fixture's snapshot, and work that runs only when a fixture says so;
// a fixture may answer the calls a view posted with a failure of its choice.
class GalleryBridge final : public StateBridge {
public:
    StateSnapshot state;

    const StateSnapshot& snapshot() const override { return state; }

    WorkHandle run(QObject* receiver, Work work, Completion done) override
    {
        pending_.push_back({receiver, std::move(work), std::move(done)});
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

    // Runs the work of every call posted so far, without a state, and completes it with its
    // outcome: for work that asks nothing of the state, such as probes the fixture scripted.
    void runPending()
    {
        boost::asio::io_context loop;
        auto calls = std::exchange(pending_, {});
        std::vector<std::exception_ptr> outcomes(calls.size());
        for (std::size_t index = 0; index < calls.size(); ++index)
            boost::asio::co_spawn(loop, calls[index].work(nullptr),
                                  [&outcomes, index](std::exception_ptr failure) { outcomes[index] = failure; });
        loop.run();
        for (std::size_t index = 0; index < calls.size(); ++index) {
            if (calls[index].receiver)
                calls[index].done(outcomes[index]);
        }
    }

private:
    struct Pending {
        QPointer<QObject> receiver;
        Work work;
        Completion done;
    };
    std::vector<Pending> pending_;
};

}
