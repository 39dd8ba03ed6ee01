/*
 * Keeps one process-wide table from lowercased host name to port, filled by tests and asked by
 * loopbackPort(); a mutex guards each access.
 */
#include "platform/netfs/LoopbackPorts.h"

#include "core/AsciiCase.h"

#include <map>
#include <mutex>

namespace tovrin::platform::netfs {

namespace {

std::mutex portsMutex;
std::map<std::string, int> ports;

}

namespace testing {

void routeToLoopback(const std::string& host, int loopbackPort)
{
    std::lock_guard lock(portsMutex);
    // Setting a second route for the same host replaces the first.
    ports[asciiLowercased(host)] = loopbackPort;
}

void removeLoopbackRoutes()
{
    std::lock_guard lock(portsMutex);
    ports.clear();
}

}

std::optional<int> loopbackPort(std::string_view host)
{
    std::lock_guard lock(portsMutex);
    auto found = ports.find(asciiLowercased(host));
    if (found == ports.end())
        return std::nullopt;
    return found->second;
}

}
