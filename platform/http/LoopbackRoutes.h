#pragma once

#include <string>

// A test hook: connections for a host and port go to a port on 127.0.0.1 instead, while the URL,
// the TLS server name and the trust decision keep the original host. Only tests set routes.
namespace tovrin::platform::http::testing {

// Hosts are matched ignoring letter case and one trailing dot.
void routeToLoopback(const std::string& host, int port, int loopbackPort);
void removeLoopbackRoutes();

}

namespace tovrin::platform::http {

// The connect-to entry ("host:port:127.0.0.1:loopbackPort") for a URL's host and port, or an
// empty text when no route is set.
std::string loopbackRoute(const std::string& host, int port);

}
