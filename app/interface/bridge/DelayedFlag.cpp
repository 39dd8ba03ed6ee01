/*
 * Raises a flag only after its source has stayed true for the delay.
 */
#include "app/interface/bridge/DelayedFlag.h"

#include <utility>

namespace tovrin::interface {

DelayedFlag::DelayedFlag(Timers& timers, std::chrono::milliseconds delay, std::function<void()> changed)
    : timers_(timers), delay_(delay), changed_(std::move(changed))
{
}

void DelayedFlag::setSource(bool source)
{
    if (source == source_)
        return;
    source_ = source;
    // Drops the pending wait: with a 400 ms delay, a source true for 300 ms never raises the
    // value.
    wait_.reset();
    setValue(false);
    if (source)
        wait_ = timers_.singleShot(delay_, [this] { setValue(true); });
}

void DelayedFlag::setValue(bool value)
{
    if (value == value_)
        return;
    value_ = value;
    if (changed_)
        changed_();
}

}
