/*
 * Runs displayPlatformArguments() under four combinations of display variables, checks the
 * arguments it returns, then starts a shell to check that the call left the environment that child
 * processes inherit as it was.
 */
#include "app/interface/shell/DisplayPlatform.h"

#include "tests/support/ChildProcess.h"
#include "tests/support/ScopedEnvironment.h"
#include "tests/support/ServiceWaits.h"
#include "tests/support/TemporaryHome.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace tovrin::interface {
namespace {

TEST(DisplayPlatformTest, TheChoiceGoesToQtAloneAndWhatTheApplicationStartsGetsTheSessionsEnvironment)
{
    struct Case {
        const char* session;
        std::string waylandDisplay;
        std::string display;
        std::string platform;  // empty: none chosen
        std::vector<std::string> arguments;
    };
    // Arguments are expected only where both displays are set and no platform is chosen; a chosen
    // platform or a single display gives an empty list.
    const Case cases[] = {
        {"Wayland with X11", "wayland-0", ":0", "", {"-platform", "xcb"}},
        {"Wayland with X11, a platform chosen", "wayland-0", ":0", "wayland", {}},
        {"Wayland alone", "wayland-0", "", "", {}},
        {"X11 alone", "", ":0", "", {}},
    };
    tovrin::testing::TemporaryHome home;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.session);
        tovrin::testing::ScopedEnvironment environment;
        environment.set("WAYLAND_DISPLAY", c.waylandDisplay);
        environment.set("DISPLAY", c.display);
        environment.set("QT_QPA_PLATFORM", c.platform);
        // Called before the child starts, so that a variable it changed in this process would show
        // in the child's output.
        EXPECT_EQ(displayPlatformArguments(), c.arguments);
        // As the browser, the file manager or the relaunch after an update would start.
        const auto seen = home.path() / "seen";
        std::filesystem::remove(seen);
        // `${QT_QPA_PLATFORM-unset}` prints "unset" only for a missing variable, not an empty one:
        // the first case must give [wayland-0][:0][], so removing the variable fails as setting it
        // to xcb does.
        ASSERT_EQ(tovrin::testing::ChildProcess::run(
                      {"sh", "-c", "echo \"[$WAYLAND_DISPLAY][$DISPLAY][${QT_QPA_PLATFORM-unset}]\""}, seen),
                  0);
        EXPECT_EQ(tovrin::testing::fileContents(seen),
                  "[" + c.waylandDisplay + "][" + c.display + "][" + c.platform + "]\n");
    }
}

}
}
