/*
 * Runs a private session bus in a temporary folder that holds its configuration and socket. The
 * daemon chooses its own address and prints it to a pipe; start() reads it from there, which also
 * shows that the daemon is up. When a step fails, the partly built object is destroyed, and its
 * destructor stops the daemon and removes the folder as far as they exist.
 */
#include "tests/support/BusDaemon.h"

#include "tests/support/HangGuard.h"

#include <poll.h>
#include <unistd.h>

#include <cstdlib>
#include <fstream>

namespace tovrin::testing {

namespace {

// start() puts the real folder in place of @DIRECTORY@. With `unix:dir=` the daemon picks the
// socket's name itself, so the address is not known until it is printed.
constexpr const char* configuration = R"(<!DOCTYPE busconfig PUBLIC "-//freedesktop//DTD D-Bus Bus Configuration 1.0//EN"
 "http://www.freedesktop.org/standards/dbus/1.0/busconfig.dtd">
<busconfig>
  <type>session</type>
  <listen>unix:dir=@DIRECTORY@</listen>
  <auth>EXTERNAL</auth>
  <policy context="default">
    <allow send_destination="*" eavesdrop="true"/>
    <allow eavesdrop="true"/>
    <allow own="*"/>
  </policy>
</busconfig>
)";

// Reads the first line the daemon prints, waiting at most `limit`.
std::string readLine(int descriptor, std::chrono::milliseconds limit)
{
    std::string line;
    // One deadline for the whole line: if a first piece arrives after 400 ms of a 1000 ms limit,
    // the next poll gets about 600 ms, not a full limit again.
    auto deadline = std::chrono::steady_clock::now() + limit;
    while (line.find('\n') == std::string::npos) {
        auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
        pollfd ready{descriptor, POLLIN, 0};
        if (left.count() <= 0 || ::poll(&ready, 1, int(left.count())) <= 0)
            return {};
        char buffer[256];
        auto count = ::read(descriptor, buffer, sizeof buffer);
        // Zero means that the write end was closed, so the line will not be completed.
        if (count <= 0)
            return {};
        line.append(buffer, std::size_t(count));
    }
    return line.substr(0, line.find('\n'));
}

}

std::optional<std::string> BusDaemon::missingRequirement()
{
    return missingProgram({"dbus-daemon"});
}

std::unique_ptr<BusDaemon> BusDaemon::start(std::string& whyNot)
{
    std::unique_ptr<BusDaemon> bus(new BusDaemon());
    // mkdtemp replaces the six X in place, so afterwards `pattern` holds the name of the folder it
    // made.
    std::string pattern = (std::filesystem::temp_directory_path() / "tovrin-bus-XXXXXX").string();
    if (!::mkdtemp(pattern.data())) {
        whyNot = "cannot create a folder for the bus";
        return nullptr;
    }
    bus->directory_ = pattern;
    std::string text = configuration;
    // 11 is the length of "@DIRECTORY@".
    text.replace(text.find("@DIRECTORY@"), 11, bus->directory_.string());
    std::ofstream(bus->directory_ / "bus.conf") << text;

    int output[2];
    if (::pipe(output) != 0) {
        whyNot = "cannot create a pipe";
        return nullptr;
    }
    bus->daemon_ = std::make_unique<ChildProcess>(ChildProcess::Options{
        .arguments = {"dbus-daemon", "--nofork", "--print-address=1", "--config-file=" + (bus->directory_ / "bus.conf").string()},
        .environment = {},
        .standardInput = -1,
        .standardOutput = output[1],
    });
    ::close(output[1]);
    // This process has closed its own write end by now, so a daemon that dies before printing ends
    // the read at once instead of using up the time limit.
    bus->address_ = bus->daemon_->running() ? readLine(output[0], hangGuard) : "";
    ::close(output[0]);
    // This catches a program that could not be started. One that started and then died still
    // counts as running, since nobody has called wait(), and shows up below as an empty address.
    if (!bus->daemon_->running()) {
        whyNot = bus->daemon_->failure();
        return nullptr;
    }
    if (bus->address_.empty()) {
        whyNot = "dbus-daemon printed no address " + within();
        return nullptr;
    }
    return bus;
}

BusDaemon::~BusDaemon()
{
    // The daemon goes before the folder that holds its socket.
    if (daemon_)
        daemon_->stop();
    std::error_code ignored;
    if (!directory_.empty())
        std::filesystem::remove_all(directory_, ignored);
}

}
