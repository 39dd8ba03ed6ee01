#pragma once

#include "tests/support/ChildProcess.h"
#include "tests/support/VirtualDisplay.h"

#include <filesystem>
#include <memory>
#include <optional>
#include <string>

namespace tovrin::interface::testing {

// A desktop where a screen reader runs, as its user's is: an X server and a session bus of the
// process's own, with the accessibility bus on it saying that a screen reader is on. Started
// before the application object, whose Qt then turns its accessibility on through its AT-SPI
// bridge as it would for that user. It sets this process's DISPLAY and session bus.
class ScreenReaderDesktop {
public:
    // Nothing when it does not start; `whyNot` then says why.
    static std::unique_ptr<ScreenReaderDesktop> start(std::string& whyNot);

private:
    ScreenReaderDesktop(std::filesystem::path directory, tovrin::testing::VirtualDisplay display, tovrin::testing::ChildProcess bus)
        : directory_(std::move(directory)), display_(std::move(display)), bus_(std::move(bus))
    {
    }

    std::filesystem::path directory_;
    tovrin::testing::VirtualDisplay display_;
    tovrin::testing::ChildProcess bus_;
};

}
