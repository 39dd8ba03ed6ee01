/*
 * Keeps one process-wide table from host and port to a loopback port, behind a mutex. Setting a
 * route and looking one up pass the host through the same normalisation, so both arrive at the
 * same key.
 */
#include "platform/http/LoopbackRoutes.h"

#include <map>
#include <mutex>
#include <utility>

namespace tovrin::platform::http {

namespace {

std::mutex routesMutex;
std::map<std::pair<std::string, int>, int> routes;

std::string routeKey(std::string host)
{
    // Only one dot goes: "Host.." becomes "host.".
    if (!host.empty() && host.back() == '.')
        host.pop_back();
    for (char& c : host)
        if (c >= 'A' && c <= 'Z')
            c = char(c - 'A' + 'a');
    return host;
}

}

namespace testing {

void routeToLoopback(const std::string& host, int port, int loopbackPort)
{
    std::lock_guard lock(routesMutex);
    // A second route for the same host and port replaces the first.
    routes[{routeKey(host), port}] = loopbackPort;
}

void removeLoopbackRoutes()
{
    std::lock_guard lock(routesMutex);
    routes.clear();
}

}

std::string loopbackRoute(const std::string& host, int port)
{
    std::lock_guard lock(routesMutex);
    auto found = routes.find({routeKey(host), port});
    if (found == routes.end())
        return {};
    // An IPv6 literal needs its brackets back in the entry.
    const bool literal = host.find(':') != std::string::npos;
    // The entry carries the host as the caller wrote it, not the lowered key.
    return (literal ? "[" + host + "]" : host) + ":" + std::to_string(port) + ":127.0.0.1:" +
           std::to_string(found->second);
}

}
