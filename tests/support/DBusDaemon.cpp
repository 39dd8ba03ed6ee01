/*
 * Runs a private dbus-daemon out of a temporary folder. The constructor writes a configuration
 * there, starts the daemon with its standard output on a pipe and takes the first line it prints
 * as the address. A failure on the way ends up as text in failure_, and daemon_ is then left
 * empty, which is what running() tests. The destructor stops the daemon before it removes the
 * folder that the daemon listens in.
 */
#include "tests/support/DBusDaemon.h"

#include <poll.h>
#include <unistd.h>

#include <cstdlib>
#include <fstream>

namespace tovrin::testing {

namespace {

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
    auto deadline = std::chrono::steady_clock::now() + limit;
    while (line.find('\n') == std::string::npos) {
        // The time left is worked out again on each pass, so output that trickles in cannot
        // stretch the wait beyond the limit.
        auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
        pollfd ready{descriptor, POLLIN, 0};
        if (left.count() <= 0 || ::poll(&ready, 1, int(left.count())) <= 0)
            return {};
        char buffer[256];
        auto count = ::read(descriptor, buffer, sizeof buffer);
        if (count <= 0)
            return {};
        line.append(buffer, std::size_t(count));
    }
    return line.substr(0, line.find('\n'));
}

}

DBusDaemon::DBusDaemon()
{
    // start() can fail with a child already made, for example when no address came; dropping it
    // keeps running() false whenever failure_ has text.
    failure_ = start();
    if (!failure_.empty())
        daemon_.reset();
}

DBusDaemon::~DBusDaemon()
{
    stop();
    std::error_code ignored;
    if (!directory_.empty())
        std::filesystem::remove_all(directory_, ignored);
}

// Answers why the daemon cannot run, or nothing.
std::string DBusDaemon::start()
{
    std::string pattern = (std::filesystem::temp_directory_path() / "tovrin-bus-XXXXXX").string();
    // mkdtemp writes the final name over the X's in place. directory_ is set only after that
    // worked, so the destructor never removes a folder that was not made here.
    if (!::mkdtemp(pattern.data()))
        return "cannot create a folder for the bus";
    directory_ = pattern;
    std::string text = configuration;
    // 11 is the length of "@DIRECTORY@".
    text.replace(text.find("@DIRECTORY@"), 11, directory_.string());
    // The unnamed stream is closed at the end of this statement, so the file is complete before
    // the daemon reads it.
    std::ofstream(directory_ / "bus.conf") << text;

    int output[2];
    if (::pipe(output) != 0)
        return "cannot create a pipe";
    daemon_ = std::make_unique<ChildProcess>(ChildProcess::Options{
        .arguments = {"dbus-daemon", "--nofork", "--print-address=1", "--config-file=" + (directory_ / "bus.conf").string()},
        .environment = {},
        .standardInput = -1,
        .standardOutput = output[1],
    });
    ::close(output[1]);
    // This process's copy of the write end is closed by now, so a daemon that exits without
    // printing gives end of file at once rather than after ten seconds.
    address_ = daemon_->running() ? readLine(output[0], std::chrono::seconds(10)) : "";
    ::close(output[0]);
    if (!daemon_->running())
        return daemon_->failure();
    if (address_.empty())
        return "dbus-daemon printed no address";
    return {};
}

void DBusDaemon::stop()
{
    if (daemon_)
        daemon_->stop();
    daemon_.reset();
}

}
