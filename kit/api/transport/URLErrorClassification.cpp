/*
 * Sorts URL errors by code into two groups that share no code. Codes in neither, such as
 * dataLengthExceedsMaximum, give false from both functions, so a false from one does not imply a
 * true from the other.
 */
#include "kit/api/transport/URLErrorClassification.h"

#include "platform/http/URLError.h"

namespace tovrin::Tovrind {

using Code = platform::http::URLError::Code;

bool isCertificateError(const platform::http::URLError& error)
{
    switch (error.code()) {
    case Code::serverCertificateHasBadDate:
    case Code::serverCertificateUntrusted:
    case Code::serverCertificateHasUnknownRoot:
    case Code::serverCertificateNotYetValid:
    case Code::clientCertificateRejected:
    case Code::clientCertificateRequired: return true;
    default: return false;
    }
}

bool isConnectivityError(const platform::http::URLError& error)
{
    // A code added to this list should stay out of isCertificateError() to keep the groups apart.
    switch (error.code()) {
    case Code::timedOut:
    case Code::cannotFindHost:
    case Code::cannotConnectToHost:
    case Code::networkConnectionLost:
    case Code::dnsLookupFailed:
    case Code::notConnectedToInternet:
    case Code::internationalRoamingOff:
    case Code::callIsActive:
    case Code::dataNotAllowed: return true;
    default: return false;
    }
}

}
