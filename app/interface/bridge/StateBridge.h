#pragma once

#include "app/interface/bridge/StateSnapshot.h"

#include <boost/asio/awaitable.hpp>

#include <exception>
#include <functional>
#include <memory>
#include <utility>

class QObject;

namespace tovrin {
class AppState;
}

namespace tovrin::interface {

// Stops one piece of work the bridge runs; its completion is then never called. Dropping the
// handle does not stop it: a button's action runs to its end like any posted call.
class WorkHandle {
public:
    WorkHandle() = default;
    explicit WorkHandle(std::function<void()> cancel) : cancel_(std::move(cancel)) {}

    void cancel()
    {
        if (auto cancel = std::exchange(cancel_, nullptr))
            cancel();
    }

private:
    std::function<void()> cancel_;
};

// How the interface reaches AppState, which lives on the state thread: the GUI thread reads the
// last snapshot it was handed and asks for work on the state thread's loop, whose outcome comes
// back on the GUI thread.
class StateBridge {
public:
    using Work = std::function<boost::asio::awaitable<void>(std::shared_ptr<AppState> state)>;
    // Null when the work ended normally, else what it threw (cancellation included).
    using Completion = std::function<void(std::exception_ptr failure)>;

    virtual ~StateBridge() = default;

    virtual const StateSnapshot& snapshot() const = 0;

    // Runs `work` on the state thread; `done` is called on the GUI thread unless `receiver` was
    // destroyed first or the handle cancelled the work. After quit began, work is refused: `done`
    // is never called.
    virtual WorkHandle run(QObject* receiver, Work work, Completion done) = 0;
};

}
