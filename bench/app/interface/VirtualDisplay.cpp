/*
 * Picks a free display number, starts Xvfb on it and polls for its socket before handing the
 * server over to the returned object.
 */
#include "bench/app/interface/VirtualDisplay.h"

#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <thread>

namespace tovrin::bench {

namespace fs = std::filesystem;

std::optional<VirtualDisplay> VirtualDisplay::start(std::string& whyNot)
{
    if (!testing::programExists("Xvfb")) {
        whyNot = "Xvfb is not installed";
        return std::nullopt;
    }
    // The process id spreads concurrent runs over 40 to 439: pid 1234 gives 40 + 34 = 74. The loop
    // then steps past any number whose socket or lock file exists.
    int display = 40 + getpid() % 400;
    while (fs::exists("/tmp/.X11-unix/X" + std::to_string(display)) ||
           fs::exists("/tmp/.X" + std::to_string(display) + "-lock"))
        ++display;
    const auto name = ":" + std::to_string(display);
    testing::ChildProcess::Options options;
    options.arguments = {"Xvfb", name, "-screen", "0", "1280x800x24", "-nolisten", "tcp"};
    testing::ChildProcess server(options);
    if (!server.running()) {
        whyNot = "Xvfb did not start: " + server.failure();
        return std::nullopt;
    }
    // The server is ready once its socket is there; a busy machine may take a few seconds.
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    while (!fs::exists("/tmp/.X11-unix/X" + std::to_string(display))) {
        // The zero wait only asks whether the server has already ended, so an early exit is
        // reported without sitting out the 10 seconds.
        if (std::chrono::steady_clock::now() > deadline || server.wait(std::chrono::milliseconds(0))) {
            whyNot = "Xvfb did not start on " + name;
            return std::nullopt;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
    return VirtualDisplay(std::move(server), name);
}

}
