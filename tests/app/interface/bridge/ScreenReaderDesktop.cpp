#include "tests/app/interface/bridge/ScreenReaderDesktop.h"

#include "tests/support/ServiceWaits.h"

#include <cstdlib>

namespace tovrin::interface::testing {

namespace {

using tovrin::testing::ChildProcess;

// Where the desktop's session keeps the accessibility bus's launcher.
const std::string launcher = "/usr/libexec/at-spi-bus-launcher";

// As a screen reader says it runs when it starts.
bool sayScreenReaderRuns(const std::filesystem::path& log)
{
    for (const char* property : {"IsEnabled", "ScreenReaderEnabled"})
        if (ChildProcess::run({"dbus-send", "--session", "--print-reply", "--dest=org.a11y.Bus", "/org/a11y/bus",
                               "org.freedesktop.DBus.Properties.Set", "string:org.a11y.Status",
                               std::string("string:") + property, "variant:boolean:true"},
                              log) != 0)
            return false;
    return true;
}

}

std::unique_ptr<ScreenReaderDesktop> ScreenReaderDesktop::start(std::string& whyNot)
{
    if (auto missing = tovrin::testing::missingProgram({"dbus-send"})) {
        whyNot = *missing;
        return nullptr;
    }
    if (!std::filesystem::exists(launcher)) {
        whyNot = launcher + " is not installed (scripts/install-deps installs it)";
        return nullptr;
    }
    std::string pattern = (std::filesystem::temp_directory_path() / "tovrin-screen-reader-XXXXXX").string();
    if (!::mkdtemp(pattern.data())) {
        whyNot = "cannot create a folder for the desktop";
        return nullptr;
    }
    const std::filesystem::path directory = pattern;
    auto display = tovrin::testing::VirtualDisplay::start(directory, "1280x1024x24", whyNot);
    if (!display)
        return nullptr;
    auto session = tovrin::testing::BusDaemon::start(whyNot);
    if (!session)
        return nullptr;
    ::setenv("DBUS_SESSION_BUS_ADDRESS", session->address().c_str(), 1);
    const auto log = directory / "accessibility-bus.log";
    // The launcher keeps what a screen reader sets in GSettings: in memory, and not in the user's
    // dconf, which nothing can start on this bus, so that the host's own setting is never read back.
    auto accessibility = ChildProcess::start({launcher, "--launch-immediately"}, log,
                                             {{"DISPLAY", display->name()}, {"GSETTINGS_BACKEND", "memory"}});
    // The launcher answers once it has taken its name on the session bus.
    if (!accessibility || !tovrin::testing::waitForService([&] { return sayScreenReaderRuns(log); })) {
        whyNot = "the accessibility bus did not start: " + tovrin::testing::fileContents(log);
        return nullptr;
    }
    ::setenv("DISPLAY", display->name().c_str(), 1);
    return std::unique_ptr<ScreenReaderDesktop>(
        new ScreenReaderDesktop(directory, std::move(*display), std::move(session), std::move(*accessibility)));
}

}
