#include "platform/files/LocalSocketAddress.h"

#include <cstddef>
#include <cstring>

namespace tovrin::platform::files {

std::optional<LocalSocketAddress> LocalSocketAddress::of(std::string_view name)
{
    LocalSocketAddress result;
    result.address.sun_family = AF_UNIX;
    const bool abstract = name.starts_with('@');
    // A path ends in a zero byte; an abstract name is as long as it is, its first byte zero.
    if (name.empty() || name.size() >= sizeof(result.address.sun_path))
        return std::nullopt;
    std::memcpy(result.address.sun_path, name.data(), name.size());
    if (abstract)
        result.address.sun_path[0] = '\0';
    result.length = socklen_t(offsetof(sockaddr_un, sun_path) + name.size() + (abstract ? 0 : 1));
    return result;
}

}
