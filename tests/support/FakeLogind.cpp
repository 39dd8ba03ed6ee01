/*
 * Plays logind on a private bus through two connections: one that can own logind's name and one
 * that never asks for it, so a test can tell whether a watcher minds who sent a signal. start()
 * sets the system bus address for this process and then opens both. waitForSleepWatcher() has to
 * succeed before syncWithWatcher(), since it stores the connection name that is pinged. A bus that
 * does not start is reported by an empty result, while failed sd-bus calls that go through check()
 * throw.
 */
#include "tests/support/FakeLogind.h"

#include "tests/support/ServiceWaits.h"

#include <cstring>
#include <stdexcept>

namespace tovrin::testing {

namespace {

constexpr const char* busName = "org.freedesktop.DBus";
constexpr const char* busPath = "/org/freedesktop/DBus";
constexpr const char* logindName = "org.freedesktop.login1";

// sd-bus reports failure as a negative errno, so -2 (ENOENT) adds "No such file or directory" to
// the text.
void check(int result, const std::string& what)
{
    if (result < 0)
        throw std::runtime_error(what + ": " + std::strerror(-result));
}

// Each step runs only if those before it worked, so the first error is the one reported. The bus
// is released before check() throws, as nothing else owns it yet.
sd_bus* connect(const std::string& address)
{
    sd_bus* bus = nullptr;
    int result = sd_bus_new(&bus);
    if (result >= 0)
        result = sd_bus_set_address(bus, address.c_str());
    if (result >= 0)
        result = sd_bus_set_bus_client(bus, 1);
    if (result >= 0)
        result = sd_bus_start(bus);
    if (result < 0)
        sd_bus_unref(bus);
    check(result, "cannot connect to the private system bus");
    return bus;
}

// A call answered in order: once the bus has answered, it has passed on everything sent before.
void call(sd_bus* bus, const char* destination, const char* path, const char* interface, const char* member,
          sd_bus_message** reply = nullptr)
{
    sd_bus_error error = SD_BUS_ERROR_NULL;
    int result = sd_bus_call_method(bus, destination, path, interface, member, &error, reply, "");
    // Copies the error's text, which sd_bus_error_free() releases on the next line.
    std::string message = std::string(member) + " failed" + (error.message ? std::string(": ") + error.message : "");
    sd_bus_error_free(&error);
    check(result, message);
}

void emitPrepareForSleep(sd_bus* bus, bool goingToSleep)
{
    check(sd_bus_emit_signal(bus, "/org/freedesktop/login1", "org.freedesktop.login1.Manager", "PrepareForSleep", "b",
                             int(goingToSleep)),
          "cannot send PrepareForSleep");
    // Only the round trip matters here; the id in the answer is not used.
    call(bus, busName, busPath, busName, "GetId");
}

// The connection that holds a match on PrepareForSleep, from the bus's statistics; empty when none.
std::string sleepWatcher(sd_bus* bus)
{
    sd_bus_message* reply = nullptr;
    call(bus, busName, busPath, "org.freedesktop.DBus.Debug.Stats", "GetAllMatchRules", &reply);
    std::string found;
    // The reply maps each connection's name, such as ":1.4", to the list of its match rules.
    if (sd_bus_message_enter_container(reply, 'a', "{sas}") > 0) {
        while (found.empty() && sd_bus_message_enter_container(reply, 'e', "sas") > 0) {
            const char* connection = nullptr;
            sd_bus_message_read(reply, "s", &connection);
            sd_bus_message_enter_container(reply, 'a', "s");
            const char* rule = nullptr;
            // Reads on to the end of the list even after a match, because sd-bus does not leave a
            // container that still has unread items. `found` takes a copy of the name, which
            // otherwise lives only as long as the reply.
            while (sd_bus_message_read(reply, "s", &rule) > 0)
                if (std::strstr(rule, "member='PrepareForSleep'"))
                    found = connection;
            sd_bus_message_exit_container(reply);
            sd_bus_message_exit_container(reply);
        }
    }
    sd_bus_message_unref(reply);
    return found;
}

}

std::unique_ptr<FakeLogind> FakeLogind::start(Name name, std::string& whyNot)
{
    std::unique_ptr<FakeLogind> logind(new FakeLogind());
    logind->daemon_ = BusDaemon::start(whyNot);
    if (!logind->daemon_)
        return nullptr;
    logind->address_ = std::make_unique<ScopedEnvironment>();
    logind->address_->set("DBUS_SYSTEM_BUS_ADDRESS", logind->daemon_->address());
    logind->logind_.reset(connect(logind->daemon_->address()));
    logind->impostor_.reset(connect(logind->daemon_->address()));
    if (name == Name::owned)
        logind->ownName();
    return logind;
}

void FakeLogind::ownName()
{
    // With no flags the request neither queues nor replaces, so a name that another connection
    // holds is an error.
    check(sd_bus_request_name(logind_.get(), logindName, 0), "cannot own org.freedesktop.login1");
}

void FakeLogind::releaseName()
{
    check(sd_bus_release_name(logind_.get(), logindName), "cannot give up org.freedesktop.login1");
}

bool FakeLogind::waitForSleepWatcher(std::chrono::seconds limit)
{
    // Each poll overwrites watcher_, so the name that ends the wait is the one syncWithWatcher()
    // uses.
    return waitForService([&] { return !(watcher_ = sleepWatcher(logind_.get())).empty(); }, limit);
}

void FakeLogind::syncWithWatcher()
{
    // A connection receives messages in the order the bus passed them on, so an answer to this
    // ping shows that earlier signals were read, the impostor's included. The call blocks, so the
    // watcher must be served by another thread or process.
    call(logind_.get(), watcher_.c_str(), "/", "org.freedesktop.DBus.Peer", "Ping");
}

void FakeLogind::prepareForSleep(bool goingToSleep)
{
    emitPrepareForSleep(logind_.get(), goingToSleep);
}

void FakeLogind::impostorPrepareForSleep(bool goingToSleep)
{
    emitPrepareForSleep(impostor_.get(), goingToSleep);
}

}
