#include "tests/support/VirtualDisplay.h"

#include "tests/support/ServiceWaits.h"

#include <regex>

namespace tovrin::testing {

namespace {

using namespace std::chrono_literals;

// Nothing started here may outlive a stuck test by long.
const std::string lifeLimit = "300";

}

std::optional<std::string> VirtualDisplay::missingRequirement()
{
    return missingProgram({"Xvfb", "timeout"});
}

std::optional<VirtualDisplay> VirtualDisplay::start(const std::filesystem::path& directory, const std::string& screen,
                                                    std::string& whyNot)
{
    if (auto missing = missingRequirement()) {
        whyNot = *missing;
        return std::nullopt;
    }
    auto log = directory / "xvfb.log";
    // Xvfb picks a display number no other server holds and prints it on a line of its own, so
    // tests that start displays at the same time never meet on one. Without -noreset the server
    // resets each time its last client leaves and drops a client that connects meanwhile, as a
    // tray does while a test's first probe of the display comes and goes on a loaded machine.
    auto server = ChildProcess::start(
        {"timeout", lifeLimit, "Xvfb", "-displayfd", "1", "-noreset", "-nolisten", "tcp", "-screen", "0", screen}, log);
    std::string number;
    const auto announced = [&] {
        std::smatch match;
        const auto text = fileContents(log);
        if (std::regex_search(text, match, std::regex("(^|\\n)([0-9]+)\\n")))
            number = match[2];
        return !number.empty();
    };
    if (server && waitForService([&] { return announced() || server->wait(0ms).has_value(); }) && server->running() &&
        !number.empty())
        return VirtualDisplay(std::move(*server), ":" + number);
    whyNot = std::string(server && !server->running() ? "Xvfb ended before it announced its display"
                                                      : "Xvfb did not announce its display " + within()) +
             ": " + fileContents(log);
    return std::nullopt;
}

}
