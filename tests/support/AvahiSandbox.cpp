/*
 * Builds the sandbox in a fixed order: network namespace, loopback, configuration file, system
 * bus, then the daemon. A step that fails puts its reason in `whyNot` and gives up, and the
 * destructor of the half-made object undoes what exists so far. Publishers run outside the
 * namespace: they reach the daemon over the system bus, whose socket is a file and so not cut off
 * by a network namespace. Logs and generated scripts share one directory, which goes with the
 * sandbox.
 */
#include "tests/support/AvahiSandbox.h"

#include "tests/support/ServiceWaits.h"

#include <unistd.h>

#include <fstream>

namespace tovrin::testing {

namespace {

using namespace std::chrono_literals;

// Nothing started here may outlive a stuck test by long.
const std::string lifeLimit = "300";

std::string shellQuoted(const std::string& text)
{
    // Inside single quotes the shell takes all characters literally except the quote itself, so
    // that one closes the string, adds an escaped quote and reopens it: it's becomes 'it'\''s'.
    // Empty text becomes '' and so still counts as an argument.
    std::string quoted = "'";
    for (const char character : text)
        quoted += character == '\'' ? std::string("'\\''") : std::string(1, character);
    return quoted + "'";
}

std::vector<std::string> publishCommand(const AvahiSandbox::Service& service)
{
    // Options come first, then name, type and port in that order, then one argument per TXT entry.
    // A service "Box" of type "_http._tcp" on port 80 with "a=1" ends in: Box _http._tcp 80 a=1.
    std::vector<std::string> command{"avahi-publish-service", "-s"};
    if (service.host)
        command.insert(command.end(), {"-H", *service.host});
    command.insert(command.end(), {service.name, service.type, std::to_string(service.port)});
    command.insert(command.end(), service.txt.begin(), service.txt.end());
    return command;
}

}

// The pid keeps test processes that run side by side apart; two sandboxes within one process would
// share both names. The host name has to match `host-name` in the configuration that start()
// writes, plus ".local".
AvahiSandbox::AvahiSandbox()
    : directory_(std::filesystem::temp_directory_path() / ("tovrin-avahi-" + std::to_string(getpid())))
    , namespaceName_("tovrin-avahi-" + std::to_string(getpid()))
    , hostName_("tovrin-sandbox.local")
{
}

std::optional<std::string> AvahiSandbox::missingRequirement()
{
    if (geteuid() != 0)
        return "a network namespace for avahi-daemon needs root";
    return missingProgram({"ip", "timeout", "dbus-daemon", "dbus-send", "avahi-daemon", "avahi-publish-service"});
}

std::unique_ptr<AvahiSandbox> AvahiSandbox::start(std::string& whyNot)
{
    if (auto missing = missingRequirement()) {
        whyNot = *missing;
        return nullptr;
    }
    // From here on, returning nullptr runs the destructor, which cleans up after a partial start.
    std::unique_ptr<AvahiSandbox> sandbox(new AvahiSandbox());
    std::filesystem::create_directories(sandbox->directory_);
    auto setupLog = sandbox->directory_ / "setup.log";
    if (ChildProcess::run({"ip", "netns", "add", sandbox->namespaceName_}, setupLog) != 0) {
        whyNot = "cannot create a network namespace: " + logTail(setupLog);
        return nullptr;
    }
    // Set once the namespace has been added, so that the destructor does not try to delete one
    // this object did not make.
    sandbox->namespaceMade_ = true;
    // Loopback in a new namespace starts down, and mDNS needs multicast on it. The two rounds run
    // "link set lo up" and "link set lo multicast on".
    for (const char* step : {"up", "multicast"}) {
        std::vector<std::string> command{"ip", "-n", sandbox->namespaceName_, "link", "set", "lo", step};
        if (std::string_view(step) == "multicast")
            command.push_back("on");
        if (ChildProcess::run(command, setupLog) != 0) {
            whyNot = "cannot set up loopback in the namespace: " + logTail(setupLog);
            return nullptr;
        }
    }
    // The temporary stream closes at the end of this statement, so the file is complete before the
    // daemon reads it.
    std::ofstream(sandbox->directory_ / "avahi-daemon.conf") << "[server]\n"
                                                                "host-name=tovrin-sandbox\n"
                                                                "use-ipv4=yes\n"
                                                                "use-ipv6=no\n"
                                                                "allow-interfaces=lo\n"
                                                                "enable-dbus=yes\n"
                                                                "[wide-area]\n"
                                                                "enable-wide-area=no\n"
                                                                "[publish]\n"
                                                                "publish-workstation=no\n"
                                                                "publish-hinfo=no\n";
    // The bus comes first because the daemon is configured to offer its services there.
    if (!sandbox->startBus(whyNot) || !sandbox->startDaemon(whyNot))
        return nullptr;
    return sandbox;
}

AvahiSandbox::~AvahiSandbox()
{
    // Stopped by hand and in this order: left to the members' own destructors, both would still be
    // running while the namespace and their logs were removed.
    daemon_.reset();
    bus_.reset();
    if (namespaceMade_)
        ChildProcess::run({"ip", "netns", "delete", namespaceName_}, directory_ / "setup.log");
    std::error_code ignored;
    std::filesystem::remove_all(directory_, ignored);
}

bool AvahiSandbox::startBus(std::string& whyNot)
{
    auto log = directory_ / "bus.log";
    // With `--print-reply` dbus-send waits for the answer, so exit status 0 means that a bus
    // really replied, not just that a socket file exists.
    auto answers = [&] {
        return ChildProcess::run({"dbus-send", "--system", "--dest=org.freedesktop.DBus", "--type=method_call",
                                  "--print-reply", "/", "org.freedesktop.DBus.GetId"},
                                 log) == 0;
    };
    // `bus_` stays empty here, so the destructor leaves a bus that was already running alone.
    if (answers())
        return true;
    std::error_code ignored;
    std::filesystem::create_directories("/run/dbus", ignored);
    // A pid file left by an earlier bus stops the next one from starting.
    std::filesystem::remove("/run/dbus/pid", ignored);
    bus_ = ChildProcess::start({"timeout", lifeLimit, "dbus-daemon", "--system", "--nofork"}, log);
    if (!bus_ || !waitForService(answers)) {
        whyNot = "the system bus did not answer " + within() + ": " + logTail(log);
        return false;
    }
    return true;
}

bool AvahiSandbox::startDaemon(std::string& whyNot)
{
    // A fresh log for each start (daemon-1.log, then daemon-2.log): in a shared one, the start-up
    // line of the previous run would make a restart look complete at once.
    auto log = directory_ / ("daemon-" + std::to_string(++daemonStarts_) + ".log");
    daemon_ = ChildProcess::start({"timeout", lifeLimit, "ip", "netns", "exec", namespaceName_, "avahi-daemon",
                                   "--no-chroot", "--no-drop-root", "-f", (directory_ / "avahi-daemon.conf").string()},
                                  log);
    // Also stops waiting when the daemon ends early. running() does not notice that by itself;
    // wait(0ms) checks without blocking and records the exit.
    bool started = daemon_ && waitForService([&] {
        return fileContents(log).find("Server startup complete") != std::string::npos || !daemon_->running() ||
               daemon_->wait(0ms).has_value();
    });
    // The wait above is also satisfied by a daemon that died, so success needs both a running
    // process and the start-up line.
    if (!started || !daemon_->running() || fileContents(log).find("Server startup complete") == std::string::npos) {
        whyNot = "avahi-daemon did not complete its start-up " + within() + ": " + logTail(log);
        daemon_.reset();
        return false;
    }
    return true;
}

std::optional<ChildProcess> AvahiSandbox::publish(const std::string& name, const std::string& type, int port,
                                                  const std::vector<std::string>& txt,
                                                  const std::optional<std::string>& host)
{
    auto command = publishCommand({name, type, port, txt, host});
    command.insert(command.begin(), {"timeout", lifeLimit});
    return ChildProcess::start(command, directory_ / "publish.log");
}

std::optional<ChildProcess> AvahiSandbox::publishAll(const std::vector<Service>& services)
{
    // A new number for each call keeps a later script from overwriting one whose shell may still
    // be reading it.
    const auto script = directory_ / ("publish-" + std::to_string(++publishScripts_) + ".sh");
    std::ofstream lines(script);
    for (const auto& service : services) {
        // Each service becomes one background command. The closing `wait` keeps the shell alive as
        // long as its publishers, so the returned process stands for all of them.
        for (const auto& argument : publishCommand(service))
            lines << shellQuoted(argument) << ' ';
        lines << "&\n";
    }
    lines << "wait\n";
    lines.close();
    // The time limit ends the script's whole group, each publisher with it.
    return ChildProcess::start({"timeout", lifeLimit, "sh", script.string()}, directory_ / "publish.log");
}

bool AvahiSandbox::restartDaemon(std::string& whyNot)
{
    // Stopped first, because the assignment in startDaemon() would end the old daemon only after
    // the new one had been started.
    daemon_.reset();
    return startDaemon(whyNot);
}

}
