#pragma once

#include "kit/photobackup/PlatformError.h"

#include <optional>

namespace tovrin::PhotoBackupTransportFailure {

// Whether a transfer failed for want of a network path (timeouts, unknown or unreachable hosts,
// lost connections, no data allowed …), as opposed to the device refusing it.
bool isConnectivityFailure(const std::optional<PlatformError>& error);

}
