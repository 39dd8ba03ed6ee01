#pragma once

#include "app/interface/bridge/Timers.h"

#include <chrono>
#include <functional>
#include <memory>

namespace tovrin::interface {

// The status badge's breathing: one curve, stepped 30 times a second from one timer while it runs,
// so that its window draws 30 frames a second for it, and none while it is stopped.
class Breathing {
public:
    static constexpr std::chrono::milliseconds step{33};
    // One breath in and out.
    static constexpr std::chrono::milliseconds period{3000};

    // `stepped` runs after each change of elapsed().
    Breathing(Timers& timers, std::function<void()> stepped);

    // Starts from the curve's start; a stopped breathing is back at it.
    void setRunning(bool running);
    bool running() const { return step_ != nullptr; }
    // The time on the curve: it steps back by a period now and then, which the curve does not show.
    std::chrono::milliseconds elapsed() const { return elapsed_; }

    // How far a ring that starts `delay` (less than a period) after the first has breathed in at
    // `elapsed`: 0 until it starts, then in and out with a sine's ease, 1 at the middle of each
    // period.
    static double pulse(std::chrono::milliseconds elapsed, std::chrono::milliseconds delay);

private:
    void next();
    void setElapsed(std::chrono::milliseconds elapsed);

    Timers& timers_;
    std::function<void()> stepped_;
    std::chrono::milliseconds elapsed_{0};
    std::unique_ptr<Timers::Timer> step_;
    std::unique_ptr<Timers::Timer> spent_;
};

}
