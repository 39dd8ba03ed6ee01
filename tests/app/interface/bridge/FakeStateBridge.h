#pragma once

#include "app/interface/bridge/StateBridge.h"
#include "tests/support/RunLoop.h"

#include <QObject>
#include <QPointer>

#include <boost/asio/io_context.hpp>

#include <cstddef>
#include <exception>
#include <memory>
#include <utility>
#include <vector>

namespace tovrin::interface::testing {

// A bridge whose snapshot the test sets and whose work waits until the test runs it: against a
// real AppState on the test's loop, or not at all. Each call is recorded, with whether its
// handle cancelled it.
class FakeStateBridge final : public StateBridge {
public:
    struct Call {
        Work work;
        Completion done;
        QPointer<QObject> receiver;
        bool cancelled = false;
        bool completed = false;
    };

    StateSnapshot state;

    const StateSnapshot& snapshot() const override { return state; }

    WorkHandle run(QObject* receiver, Work work, Completion done) override
    {
        calls_.push_back(std::make_shared<Call>(Call{std::move(work), std::move(done), receiver}));
        return WorkHandle([call = std::weak_ptr<Call>(calls_.back())] {
            if (auto held = call.lock())
                held->cancelled = true;
        });
    }

    std::size_t callCount() const { return calls_.size(); }
    const Call& call(std::size_t index) const { return *calls_.at(index); }

    // Runs the work of call `index` to its end on `loop`, with `appState` as its state, and
    // answers what it threw; its completion waits for complete().
    std::exception_ptr runWork(std::size_t index, std::shared_ptr<AppState> appState, boost::asio::io_context& loop)
    {
        auto work = calls_.at(index)->work;
        try {
            tovrin::testing::runToEnd(loop, work(std::move(appState)));
        } catch (...) {
            return std::current_exception();
        }
        return nullptr;
    }

    // Calls the completion of call `index` as the real bridge would: not after a cancel, not for
    // a destroyed receiver, and only once.
    void complete(std::size_t index, std::exception_ptr failure = nullptr)
    {
        auto& call = *calls_.at(index);
        if (!call.cancelled)
            deliver(call, std::move(failure));
    }

    // Calls the completion although the handle cancelled the work: an answer that was already
    // on its way to the GUI thread when the cancel came.
    void completeLate(std::size_t index, std::exception_ptr failure = nullptr)
    {
        deliver(*calls_.at(index), std::move(failure));
    }

    // Runs the work and completes it with its outcome.
    void runAndComplete(std::size_t index, std::shared_ptr<AppState> appState, boost::asio::io_context& loop)
    {
        complete(index, runWork(index, std::move(appState), loop));
    }

private:
    static void deliver(Call& call, std::exception_ptr failure)
    {
        if (call.completed || !call.receiver)
            return;
        call.completed = true;
        call.done(std::move(failure));
    }

    std::vector<std::shared_ptr<Call>> calls_;
};

}
