/*
 * Waits on a single timer, asks shown_ again after each retry until it holds, then sends the
 * confirmation.
 */
#include "app/interface/shell/TrialConfirmation.h"

#include "platform/updates/Trial.h"

#include <unistd.h>

namespace tovrin::interface {

TrialConfirmation::TrialConfirmation(int descriptor, Timers& timers, std::function<bool()> shown,
                                     std::chrono::milliseconds duration)
    : descriptor_(descriptor), timers_(timers), shown_(std::move(shown))
{
    timer_ = timers_.singleShot(duration, [this] { confirmWhenShown(); });
}

TrialConfirmation::~TrialConfirmation()
{
    if (descriptor_ >= 0)
        ::close(descriptor_);
}

void TrialConfirmation::confirmWhenShown()
{
    if (!shown_()) {
        timer_ = timers_.singleShot(retry, [this] { confirmWhenShown(); });
        return;
    }
    // Sending gives up the descriptor: the exchange leaves -1, so the destructor closes it only
    // when no confirmation was sent.
    platform::updates::answer(std::exchange(descriptor_, -1), platform::updates::trialConfirmed);
}

}
