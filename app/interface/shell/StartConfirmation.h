#pragma once

#include "app/interface/bridge/Timers.h"

#include <chrono>
#include <functional>
#include <memory>

namespace tovrin::interface {

// A start confirms once it has lasted: `shown` holds (its tray icon shows; for a version on trial,
// its panel is made too) after it has run for `duration`. Then `confirm` runs, once: a version on
// trial tells the install helper, any other start of an installed version begins its count of
// starts that did not last again. Until then, and when it never gets there, nothing is said.
class StartConfirmation {
public:
    StartConfirmation(Timers& timers, std::function<bool()> shown, std::chrono::milliseconds duration,
                      std::function<void()> confirm);
    StartConfirmation(const StartConfirmation&) = delete;
    StartConfirmation& operator=(const StartConfirmation&) = delete;

    // At a quit: a start that shows by then has lasted as long as it was wanted, and confirms now.
    void confirmIfShown();

    // How often a start that has run long enough but does not show yet is looked at again.
    static constexpr std::chrono::milliseconds retry{1000};

private:
    void confirmWhenShown();

    Timers& timers_;
    std::function<bool()> shown_;
    std::function<void()> confirm_;
    std::unique_ptr<Timers::Timer> timer_;
};

}
