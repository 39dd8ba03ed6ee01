#include "tests/support/TraySandbox.h"

#include "tests/support/ServiceWaits.h"

#include <regex>
#include <sstream>

namespace tovrin::testing {

namespace {

using namespace std::chrono_literals;

// Nothing started here may outlive a stuck test by long.
const std::string lifeLimit = "300";

const char* trayProgram(TraySandbox::Tray tray)
{
    return tray == TraySandbox::Tray::statusNotifier ? "status-notifier-watcher" : "trayer";
}

}

std::optional<std::string> TraySandbox::missingRequirement(Tray tray)
{
    if (auto missing = VirtualDisplay::missingRequirement())
        return missing;
    if (auto missing = BusDaemon::missingRequirement())
        return missing;
    return missingProgram({"timeout", "dbus-send", "xwininfo", "xdotool", trayProgram(tray)});
}

std::unique_ptr<TraySandbox> TraySandbox::start(Tray tray, std::string& whyNot)
{
    if (auto missing = missingRequirement(tray)) {
        whyNot = *missing;
        return nullptr;
    }
    std::unique_ptr<TraySandbox> sandbox(new TraySandbox());
    std::string pattern = (std::filesystem::temp_directory_path() / "tovrin-tray-XXXXXX").string();
    if (!::mkdtemp(pattern.data())) {
        whyNot = "cannot create a folder for the tray";
        return nullptr;
    }
    sandbox->directory_ = pattern;
    for (const auto* folder : {"home", "runtime"})
        std::filesystem::create_directory(sandbox->directory_ / folder);
    std::filesystem::permissions(sandbox->directory_ / "runtime", std::filesystem::perms::owner_all);
    sandbox->display_ = VirtualDisplay::start(sandbox->directory_, "1280x800x24", whyNot);
    if (!sandbox->display_)
        return nullptr;
    sandbox->bus_ = BusDaemon::start(whyNot);
    if (!sandbox->bus_)
        return nullptr;

    std::vector<std::string> command{"timeout", lifeLimit};
    if (tray == Tray::statusNotifier) {
        command.push_back(trayProgram(tray));
    } else {
        const auto edge = tray == Tray::xembedTop ? "top" : "bottom";
        command.insert(command.end(), {trayProgram(tray), "--edge", edge, "--align", "right", "--widthtype", "pixel",
                                       "--width", "120", "--height", "24"});
    }
    const auto log = sandbox->directory_ / "tray.log";
    sandbox->tray_ = ChildProcess::start(command, log, sandbox->environment());
    const auto ready = [&] {
        if (tray == Tray::statusNotifier)
            return sandbox->output({"dbus-send", "--session", "--print-reply", "--dest=org.freedesktop.DBus",
                                    "/org/freedesktop/DBus", "org.freedesktop.DBus.GetNameOwner",
                                    "string:org.kde.StatusNotifierWatcher"})
                .has_value();
        return sandbox->output({"xdotool", "search", "--class", "trayer"}).has_value();
    };
    if (!sandbox->tray_ || !waitForService([&] { return ready() || sandbox->tray_->wait(0ms).has_value(); }) ||
        !sandbox->tray_->running()) {
        whyNot = std::string(trayProgram(tray)) + " did not show itself " + within() + ": " + fileContents(log);
        return nullptr;
    }
    return sandbox;
}

TraySandbox::~TraySandbox()
{
    tray_.reset();
    bus_.reset();
    display_.reset();
    std::error_code ignored;
    if (!directory_.empty())
        std::filesystem::remove_all(directory_, ignored);
}

std::map<std::string, std::string> TraySandbox::environment() const
{
    return {{"DISPLAY", display_->name()},
            {"DBUS_SESSION_BUS_ADDRESS", bus_ ? bus_->address() : "disabled:"},
            {"HOME", (directory_ / "home").string()},
            {"XDG_CONFIG_HOME", (directory_ / "home" / ".config").string()},
            {"XDG_DATA_HOME", (directory_ / "home" / ".local" / "share").string()},
            {"XDG_RUNTIME_DIR", (directory_ / "runtime").string()}};
}

std::optional<std::string> TraySandbox::output(const std::vector<std::string>& arguments) const
{
    const auto file = directory_ / "command.out";
    std::filesystem::remove(file);
    if (ChildProcess::run(arguments, file, hangGuard, environment()) != 0)
        return std::nullopt;
    return fileContents(file);
}

std::vector<TraySandbox::Window> TraySandbox::windows(const std::string& name) const
{
    std::vector<Window> found;
    const auto tree = output({"xwininfo", "-root", "-tree"});
    if (!tree)
        return found;
    // 0x400015 "Tovrin": ("tovrin" "Tovrin")  420x360+856+28  +856+28
    const std::regex line("(0x[0-9a-f]+) \"" + name + "\":.* ([0-9]+)x([0-9]+)\\+-?[0-9]+\\+-?[0-9]+ +\\+(-?[0-9]+)\\+(-?[0-9]+)");
    std::istringstream lines(*tree);
    for (std::string text; std::getline(lines, text);) {
        std::smatch match;
        if (!std::regex_search(text, match, line))
            continue;
        const auto state = output({"xwininfo", "-id", match[1]});
        found.push_back({std::stoi(match[4]), std::stoi(match[5]), std::stoi(match[2]), std::stoi(match[3]),
                         state && state->find("IsViewable") != std::string::npos});
    }
    return found;
}

}
