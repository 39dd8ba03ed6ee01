#pragma once

#include "app/interface/bridge/StateBridge.h"

#include <QCoreApplication>
#include <QMetaObject>
#include <QPointer>

#include <utility>
#include <vector>

namespace tovrin::interface::testing {

// A bridge with a snapshot the test sets; it counts the work it is asked for and runs none. Each
// piece ends as if at once: its completion comes on the next turn of the GUI loop or, while
// `holdCompletions` is set, when the test calls completeHeld().
class ShellBridge final : public StateBridge {
public:
    const StateSnapshot& snapshot() const override { return state; }
    WorkHandle run(QObject* receiver, Work, Completion done) override
    {
        ++runs;
        if (!done)
            return {};
        if (holdCompletions) {
            held_.emplace_back(receiver, std::move(done));
            return {};
        }
        QMetaObject::invokeMethod(
            receiver ? receiver : QCoreApplication::instance(), [done = std::move(done)] { done(nullptr); },
            Qt::QueuedConnection);
        return {};
    }

    // Calls the completions held so far, as the state thread's answers arriving.
    void completeHeld()
    {
        for (auto& [receiver, done] : std::exchange(held_, {}))
            if (receiver)
                done(nullptr);
    }

    StateSnapshot state;
    int runs = 0;
    bool holdCompletions = false;

private:
    std::vector<std::pair<QPointer<QObject>, Completion>> held_;
};

}
