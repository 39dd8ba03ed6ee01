#include "kit/photobackup/PhotoBackupTransportFailure.h"

#include <algorithm>
#include <array>

namespace tovrin::PhotoBackupTransportFailure {

namespace {

constexpr std::array<std::int64_t, 11> connectivityCodes{
    -1001, // timed out
    -1003, // cannot find host
    -1004, // cannot connect to host
    -1005, // network connection lost
    -1006, // DNS lookup failed
    -1009, // not connected to the internet
    -1018, // international roaming off
    -1019, // call is active
    -1020, // data not allowed
    -2000, // cannot load from network
    -997,  // background session was disconnected
};

}

bool isConnectivityFailure(const std::optional<PlatformError>& error)
{
    return error && error->domain == urlErrorDomain &&
           std::ranges::find(connectivityCodes, error->code) != connectivityCodes.end();
}

}
