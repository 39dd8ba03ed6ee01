#pragma once

#include <sys/socket.h>
#include <sys/un.h>

#include <optional>
#include <string_view>

namespace tovrin::platform::files {

// The address of a local socket: a path, or after a leading '@' a name in the abstract namespace,
// which no file holds and which goes with the last socket bound to it.
struct LocalSocketAddress {
    sockaddr_un address{};
    socklen_t length = 0;

    bool isAbstract() const { return address.sun_path[0] == '\0'; }
    const sockaddr* get() const { return reinterpret_cast<const sockaddr*>(&address); }

    // Nothing when the name does not fit.
    static std::optional<LocalSocketAddress> of(std::string_view name);
};

}
