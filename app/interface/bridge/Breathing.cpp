#include "app/interface/bridge/Breathing.h"

#include <cmath>
#include <numbers>
#include <utility>

namespace tovrin::interface {

Breathing::Breathing(Timers& timers, std::function<void()> stepped) : timers_(timers), stepped_(std::move(stepped)) {}

void Breathing::setRunning(bool running)
{
    if (running == this->running())
        return;
    step_.reset();
    spent_.reset();
    setElapsed(std::chrono::milliseconds(0));
    if (running)
        next();
}

void Breathing::next()
{
    step_ = timers_.singleShot(step, [this] {
        // The timer that runs this goes at the next step, not from inside its own call.
        spent_ = std::move(step_);
        next();
        // A period back, which no ring shows once each has started, so that it never overflows.
        const auto later = elapsed_ + step;
        setElapsed(later >= 2 * period ? later - period : later);
    });
}

void Breathing::setElapsed(std::chrono::milliseconds elapsed)
{
    if (elapsed == elapsed_)
        return;
    elapsed_ = elapsed;
    if (stepped_)
        stepped_();
}

double Breathing::pulse(std::chrono::milliseconds elapsed, std::chrono::milliseconds delay)
{
    if (elapsed <= delay)
        return 0;
    const auto into = (elapsed - delay) % period;
    return (1 - std::cos(2 * std::numbers::pi * double(into.count()) / double(period.count()))) / 2;
}

}
