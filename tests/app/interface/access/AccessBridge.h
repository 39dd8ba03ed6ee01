#pragma once

#include "app/interface/bridge/SnapshotOfState.h"
#include "app/interface/bridge/StateBridge.h"
#include "app/state/AppState.h"
#include "core/Task.h"

#include <boost/asio/io_context.hpp>

#include <memory>
#include <utility>
#include <vector>

#include <QPointer>

namespace tovrin::interface::testing {

// The bridge of the browser-access and share tests. Work runs on the test's loop with the test's
// state (none unless set); its completion comes when the work ends, unless the work was cancelled
// or its receiver destroyed. With holdCompletions the completions wait for deliverHeld(), which
// delivers them even for work cancelled meanwhile, as one already queued for the GUI would be.
class AccessBridge final : public StateBridge {
public:
    explicit AccessBridge(asio::io_context& loop) : loop_(loop) {}

    const StateSnapshot& snapshot() const override { return current; }

    WorkHandle run(QObject* receiver, Work work, Completion done) override
    {
        ++started;
        auto running = std::make_shared<Running>(receiver, std::move(done), Task<>(loop_.get_executor(), work(state)));
        runs_.push_back(running);
        // Held weakly: the task's observer must not keep the task alive.
        running->task.whenFinished([this, weak = std::weak_ptr<Running>(running)] {
            auto running = weak.lock();
            if (!running)
                return;
            std::exception_ptr failure;
            try {
                running->task.result();
            } catch (...) {
                failure = std::current_exception();
            }
            if (holdCompletions)
                held_.emplace_back(running, failure);
            else if (!running->cancelled && running->receiver)
                running->done(failure);
        });
        return WorkHandle([this, weak = std::weak_ptr<Running>(running)] {
            ++cancelled;
            if (auto running = weak.lock()) {
                running->cancelled = true;
                running->task.cancel();
            }
        });
    }

    void deliverHeld()
    {
        for (auto& [running, failure] : std::exchange(held_, {}))
            if (running->receiver)
                running->done(failure);
    }

    // Copies what the views read of the state into the snapshot, as the application's bridge does.
    void copyState() { current = snapshotOf(*state); }

    StateSnapshot current;
    std::shared_ptr<AppState> state;
    bool holdCompletions = false;
    int started = 0;
    int cancelled = 0;

private:
    struct Running {
        Running(QObject* receiver, Completion done, Task<> task)
            : receiver(receiver), done(std::move(done)), task(std::move(task))
        {
        }
        QPointer<QObject> receiver;
        Completion done;
        Task<> task;
        bool cancelled = false;
    };

    asio::io_context& loop_;
    std::vector<std::shared_ptr<Running>> runs_;
    std::vector<std::pair<std::shared_ptr<Running>, std::exception_ptr>> held_;
};

}
