/*
 * Brings up dunst in stages that build on one another: a folder, a private session bus, a virtual
 * display and then dunst itself. The bus address goes into this process's environment before dunst
 * starts, while the display's name is handed to dunst alone. A stage that fails ends start() with
 * nothing, and the destructor clears away whatever was already set up. dunstctl() serves the tests
 * and also tells start() when dunst is ready.
 */
#include "tests/support/DunstSandbox.h"

#include "tests/support/ServiceWaits.h"

#include <fstream>

namespace tovrin::testing {

namespace {

using namespace std::chrono_literals;

// Nothing started here may outlive a stuck test by long.
const std::string lifeLimit = "300";

}

std::unique_ptr<DunstSandbox> DunstSandbox::start(Markup markup, std::string& whyNot)
{
    if (auto missing = missingProgram({"timeout", "Xvfb", "dunst", "dunstctl", "dbus-send", "busctl", "dbus-daemon"})) {
        whyNot = *missing;
        return nullptr;
    }
    // Owned from here on, so each early return below runs the destructor on the half-built
    // sandbox.
    std::unique_ptr<DunstSandbox> sandbox(new DunstSandbox());
    std::string pattern = (std::filesystem::temp_directory_path() / "tovrin-dunst-XXXXXX").string();
    if (!::mkdtemp(pattern.data())) {
        whyNot = "cannot create a folder for dunst";
        return nullptr;
    }
    sandbox->directory_ = pattern;
    sandbox->bus_ = BusDaemon::start(whyNot);
    if (!sandbox->bus_ || !sandbox->startDisplay(whyNot))
        return nullptr;
    sandbox->address_ = std::make_unique<ScopedEnvironment>();
    sandbox->address_->set("DBUS_SESSION_BUS_ADDRESS", sandbox->bus_->address());
    if (!sandbox->startDunst(markup, whyNot))
        return nullptr;
    return sandbox;
}

DunstSandbox::~DunstSandbox()
{
    // Undoes start() backwards: dunst goes before the display and the bus it uses. The resets are
    // written out because members would otherwise be destroyed only after this body, when the
    // folder they work in is already removed.
    dunst_.reset();
    display_.reset();
    address_.reset();
    bus_.reset();
    std::error_code ignored;
    if (!directory_.empty())
        std::filesystem::remove_all(directory_, ignored);
}

bool DunstSandbox::startDisplay(std::string& whyNot)
{
    display_ = VirtualDisplay::start(directory_, "640x480x24", whyNot);
    return display_.has_value();
}

bool DunstSandbox::startDunst(Markup markup, std::string& whyNot)
{
    auto configuration = directory_ / "dunstrc";
    std::ofstream(configuration) << "[global]\nmarkup = " << (markup == Markup::full ? "full" : "no") << "\n";
    auto log = directory_ / "dunst.log";
    dunst_ = ChildProcess::start({"timeout", lifeLimit, "dunst", "-config", configuration.string()}, log,
                                 {{"DISPLAY", display_->name()}, {"HOME", directory_.string()}});
    // The wait also ends when dunst has exited, so a failed start need not use up the whole limit.
    // That is why running() is checked as well afterwards.
    bool answers = dunst_ && waitForService([&] { return dunstctl({"debug"}).has_value() || dunst_->wait(0ms).has_value(); });
    if (!answers || !dunst_->running()) {
        whyNot = "dunst did not answer dunstctl " + within() + ": " + fileContents(log);
        return false;
    }
    return true;
}

std::optional<std::string> DunstSandbox::dunstctl(const std::vector<std::string>& arguments) const
{
    std::vector<std::string> command{"dunstctl"};
    command.insert(command.end(), arguments.begin(), arguments.end());
    auto output = directory_ / "dunstctl.out";
    // All calls share this one file, so an earlier answer is removed before it could be taken for
    // the new one.
    std::filesystem::remove(output);
    if (ChildProcess::run(command, output) != 0)
        return std::nullopt;
    return fileContents(output);
}

}
