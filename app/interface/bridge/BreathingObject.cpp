/*
 * Lets QML drive a breathing that exists only once the component is complete; a `running` set
 * earlier is kept and applied then.
 */
#include "app/interface/bridge/BreathingObject.h"

#include "app/interface/bridge/ViewContext.h"

namespace tovrin::interface {

void BreathingObject::setRunning(bool running)
{
    if (running == running_)
        return;
    running_ = running;
    if (breathing_)
        breathing_->setRunning(running);
    Q_EMIT runningChanged();
}

double BreathingObject::pulse(int elapsed, int delay)
{
    return Breathing::pulse(std::chrono::milliseconds(elapsed), std::chrono::milliseconds(delay));
}

void BreathingObject::componentComplete()
{
    auto* context = ViewContext::of(*this);
    breathing_.emplace(context ? context->timers() : Timers::real(), [this] { Q_EMIT elapsedChanged(); });
    // Without this, a breathing declared with `running: true` would never start.
    breathing_->setRunning(running_);
}

}
