/*
 * Puts Qt behind the timer interface: singleShot() returns an object whose own QTimer is already
 * running, and whoever holds that object decides whether the action may still run.
 */
#include "app/interface/bridge/Timers.h"

#include <QTimer>

namespace tovrin::interface {

namespace {

class QtTimer final : public Timers::Timer {
public:
    QtTimer(std::chrono::milliseconds delay, std::function<void()> action)
    {
        timer_.setSingleShot(true);
        QObject::connect(&timer_, &QTimer::timeout, std::move(action));
        timer_.start(delay);
    }

private:
    QTimer timer_;
};

class QtTimers final : public Timers {
public:
    std::unique_ptr<Timer> singleShot(std::chrono::milliseconds delay, std::function<void()> action) override
    {
        return std::make_unique<QtTimer>(delay, std::move(action));
    }
};

}

Timers& Timers::real()
{
    // One stateless factory serves every caller, made on first use.
    static QtTimers timers;
    return timers;
}

}
