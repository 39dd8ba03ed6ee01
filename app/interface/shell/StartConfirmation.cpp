/*
 * A single-shot timer waits out the duration, then re-arms itself until the start shows; a quit
 * can confirm earlier through the same last step.
 */
#include "app/interface/shell/StartConfirmation.h"

#include <utility>

namespace tovrin::interface {

StartConfirmation::StartConfirmation(Timers& timers, std::function<bool()> shown, std::chrono::milliseconds duration,
                                     std::function<void()> confirm)
    : timers_(timers), shown_(std::move(shown)), confirm_(std::move(confirm))
{
    timer_ = timers_.singleShot(duration, [this] { confirmWhenShown(); });
}

void StartConfirmation::confirmWhenShown()
{
    if (!shown_()) {
        timer_ = timers_.singleShot(retry, [this] { confirmWhenShown(); });
        return;
    }
    confirmIfShown();
}

void StartConfirmation::confirmIfShown()
{
    // Emptied before it is called, so a timer firing after an early confirmation finds nothing to
    // run.
    if (confirm_ && shown_())
        std::exchange(confirm_, {})();
}

}
