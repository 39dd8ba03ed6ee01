#pragma once

#include "tests/support/BusDaemon.h"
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
    ScreenReaderDesktop(std::filesystem::path directory, tovrin::testing::VirtualDisplay display,
                        std::unique_ptr<tovrin::testing::BusDaemon> session, tovrin::testing::ChildProcess accessibility)
        : directory_(std::move(directory)), display_(std::move(display)), session_(std::move(session)),
          accessibility_(std::move(accessibility))
    {
    }

    std::filesystem::path directory_;
    tovrin::testing::VirtualDisplay display_;
    std::unique_ptr<tovrin::testing::BusDaemon> session_;
    // The accessibility bus's launcher, which runs that bus.
    tovrin::testing::ChildProcess accessibility_;
};

}
