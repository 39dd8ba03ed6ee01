#pragma once

#include "core/Asio.h"

#include <string>

namespace tovrin::Tovrind {

// Asks the host over plain HTTP for system.version (2 s, at most 16384 body bytes) and
// completes only when it answers as a device of this kind: a name that begins with "tovrinOS "
// and a version of 1 to 64 UTF-8 bytes. Throws Tovrind::Error, or the transfer's URLError or
// CancellationError unchanged.
asio::awaitable<void> fetchSystemVersion(std::string host);

}
