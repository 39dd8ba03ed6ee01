#pragma once

#include <chrono>
#include <functional>
#include <memory>

namespace tovrin::interface {

// The GUI thread's timers, so that view models wait through a clock tests can advance by hand.
class Timers {
public:
    // Stops its timer when destroyed; the action then never runs.
    class Timer {
    public:
        virtual ~Timer() = default;
    };

    virtual ~Timers() = default;

    // Runs `action` once on the GUI thread after `delay`.
    virtual std::unique_ptr<Timer> singleShot(std::chrono::milliseconds delay, std::function<void()> action) = 0;

    // QTimer's, for the application.
    static Timers& real();
};

}
