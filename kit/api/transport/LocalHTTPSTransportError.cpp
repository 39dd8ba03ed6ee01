/*
 * Maps each error case to a fixed sentence; these are string literals, so the pointer stays valid
 * after the exception is gone.
 */
#include "kit/api/transport/LocalHTTPSTransportError.h"

namespace tovrin {

const char* LocalHTTPSTransportError::errorDescription() const noexcept
{
    switch (case_) {
    case Case::notEnrolled: return "This Tovrin has not established a secure connection yet";
    case Case::invalidCertificate: return "This Tovrin returned an invalid security certificate";
    case Case::identityChanged: return "This Tovrin\u2019s security identity changed. Remove it and add it again to reconnect";
    case Case::storageUnavailable: return "Secure connection storage is temporarily unavailable";
    case Case::trustFailed: return "Couldn\u2019t verify this Tovrin\u2019s secure connection";
    }
    // Reached only when case_ holds no listed enumerator; what() then still returns a valid
    // string.
    return "";
}

}
