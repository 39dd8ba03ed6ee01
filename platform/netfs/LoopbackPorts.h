#pragma once

#include <optional>
#include <string>
#include <string_view>

// A test hook: mounts of a host go to another SMB port, so a test's own smbd on a free port can
// serve them. The host stays as given (use one that names this machine, such as 127.0.0.1), and
// so does every name the file system lists. Only tests set ports.
namespace tovrin::platform::netfs::testing {

// Hosts are matched ignoring ASCII letter case.
void routeToLoopback(const std::string& host, int loopbackPort);
void removeLoopbackRoutes();

}

namespace tovrin::platform::netfs {

// The port that mounts of `host` go to, or nothing when no route is set.
std::optional<int> loopbackPort(std::string_view host);

}
