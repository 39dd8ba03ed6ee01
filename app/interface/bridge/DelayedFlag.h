#pragma once

#include "app/interface/bridge/Timers.h"

#include <chrono>
#include <functional>
#include <memory>

namespace tovrin::interface {

// A flag that follows its source down at once and up only after a delay, so that a state that
// ends quickly never flashes on screen (the status line's progress indicator).
class DelayedFlag {
public:
    static constexpr std::chrono::milliseconds statusProgressDelay{400};

    // `changed` runs after each change of value().
    DelayedFlag(Timers& timers, std::chrono::milliseconds delay, std::function<void()> changed);

    // A new source value restarts the wait: false now; when true, true after the delay unless
    // the source changes again first. The same value again changes nothing.
    void setSource(bool source);
    bool source() const { return source_; }
    bool value() const { return value_; }

private:
    void setValue(bool value);

    Timers& timers_;
    std::chrono::milliseconds delay_;
    std::function<void()> changed_;
    bool source_ = false;
    bool value_ = false;
    std::unique_ptr<Timers::Timer> wait_;
};

}
