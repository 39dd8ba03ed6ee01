/*
 * Keeps a time moved by hand and a list of records, each shared between the list and the handle
 * given to the caller. Destroying the handle empties the record's action, and advance() takes the
 * action out to run it, so an empty action marks a finished record either way. Such records are
 * pruned before the list is searched or counted.
 */
#pragma once

#include "app/interface/bridge/Timers.h"

#include <algorithm>
#include <chrono>
#include <functional>
#include <memory>
#include <tuple>
#include <utility>
#include <vector>

namespace tovrin::interface::testing {

// Timers that fire only when the test advances them, in order of their deadlines.
class ManualTimers final : public Timers {
public:
    std::unique_ptr<Timer> singleShot(std::chrono::milliseconds delay, std::function<void()> action) override
    {
        auto pending = std::make_shared<Pending>(Pending{now_ + delay, order_++, std::move(action)});
        pending_.push_back(pending);
        return std::make_unique<Handle>(pending);
    }

    // Moves the time on, running each action whose deadline is reached, earliest first.
    void advance(std::chrono::milliseconds by)
    {
        const auto until = now_ + by;
        // Searched afresh after each action, since an action may start or stop timers. In
        // advance(100ms), one that runs at 30 ms and asks for 30 ms more each time runs again at
        // 60 and 90.
        while (auto next = earliestDue(until)) {
            now_ = next->deadline;
            // Taken out before the call, so that an action may destroy its own handle without
            // destroying the function that is running.
            auto action = std::exchange(next->action, nullptr);
            action();
        }
        now_ = until;
    }

    std::size_t pendingCount()
    {
        prune();
        return pending_.size();
    }

private:
    struct Pending {
        std::chrono::milliseconds deadline;
        // Breaks ties: of two equal deadlines, the timer started first fires first.
        std::size_t order;
        std::function<void()> action;  // null once run or stopped
    };
    class Handle final : public Timer {
    public:
        explicit Handle(std::shared_ptr<Pending> pending) : pending_(std::move(pending)) {}
        // The caller has to keep the handle, as dropping it stops the timer.
        ~Handle() override { pending_->action = nullptr; }

    private:
        std::shared_ptr<Pending> pending_;
    };

    void prune()
    {
        std::erase_if(pending_, [](const auto& pending) { return !pending->action; });
    }

    std::shared_ptr<Pending> earliestDue(std::chrono::milliseconds until)
    {
        prune();
        auto earliest = std::min_element(pending_.begin(), pending_.end(), [](const auto& a, const auto& b) {
            return std::tie(a->deadline, a->order) < std::tie(b->deadline, b->order);
        });
        // A deadline equal to `until` is due.
        if (earliest == pending_.end() || (*earliest)->deadline > until)
            return nullptr;
        return *earliest;
    }

    std::chrono::milliseconds now_{0};
    std::size_t order_ = 0;
    std::vector<std::shared_ptr<Pending>> pending_;
};

}
