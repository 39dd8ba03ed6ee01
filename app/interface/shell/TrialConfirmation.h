#pragma once

#include "app/interface/bridge/Timers.h"

#include <chrono>
#include <functional>
#include <memory>

namespace tovrin::interface {

// A version on trial confirms to the install helper once its start on the display has lasted:
// `shown` holds (its tray icon shows, its panel is made) after it has run for `duration`. Until
// then, and when it never gets there, it says nothing, and the helper ends it at its limit.
class TrialConfirmation {
public:
    TrialConfirmation(int descriptor, Timers& timers, std::function<bool()> shown, std::chrono::milliseconds duration);
    ~TrialConfirmation();
    TrialConfirmation(const TrialConfirmation&) = delete;
    TrialConfirmation& operator=(const TrialConfirmation&) = delete;

    // How often a start that has run long enough but does not show yet is looked at again.
    static constexpr std::chrono::milliseconds retry{1000};

private:
    void confirmWhenShown();

    int descriptor_;
    Timers& timers_;
    std::function<bool()> shown_;
    std::unique_ptr<Timers::Timer> timer_;
};

}
