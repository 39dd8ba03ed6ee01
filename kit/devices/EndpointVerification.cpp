/*
 * Ranks rejections by number, so that competing ones can be compared, and words the error for an
 * unreachable device.
 */
#include "kit/devices/EndpointVerification.h"

namespace tovrin {

int EndpointRejection::rank() const
{
    switch (kind_) {
    case Kind::storage:
        return 3;
    case Kind::trust:
        return 2;
    case Kind::protocolFailure:
        return 1;
    }
    return 0;
}

const char* EndpointResolutionError::what() const noexcept
{
    return "Couldn’t reach this Tovrin";
}

}
