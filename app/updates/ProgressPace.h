#pragma once

#include "app/updates/UpdateWindowStep.h"

#include <chrono>
#include <optional>

namespace tovrin::updates {

// How often a bar may move: a screen reader reads each change of its value, and a change with
// every received chunk buries the rest of the window's news. A step's first value, a change
// between a moving and a filling bar, and a full bar show at once; any other waits until a
// quarter of a second has passed since the bar last moved, and only the latest of those that
// waited shows then.
class ProgressPace {
public:
    using Clock = std::chrono::steady_clock;
    static constexpr std::chrono::milliseconds interval{250};

    // `progress` as it comes at `now`: true when it shows at once, false when it waits (in place
    // of any that waited before it).
    bool offer(UpdateProgress progress, Clock::time_point now);
    // When the waiting value is due; nothing when none waits.
    std::optional<Clock::time_point> dueAt() const;
    // The waiting value, once it is due at `now`; it then counts as shown.
    std::optional<UpdateProgress> takeDue(Clock::time_point now);
    // A new step: nothing waits, and its first value shows at once.
    void restart();

private:
    void shown(UpdateProgress progress, Clock::time_point now);

    std::optional<UpdateProgress> lastShown_;
    Clock::time_point lastShownAt_;
    std::optional<UpdateProgress> waiting_;
};

}
