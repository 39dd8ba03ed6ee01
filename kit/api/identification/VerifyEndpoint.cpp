/*
 * Turns the outcome of an identity probe into a verdict value. An exception from the probe is
 * saved first, then rethrown in a separate function that sorts it by type, so callers can tell a
 * host that is out of reach from one that answered wrongly.
 */
#include "kit/api/identification/VerifyEndpoint.h"

#include "core/CancellationError.h"
#include "kit/api/identification/IdentityProbe.h"
#include "kit/api/requests/Error.h"
#include "kit/api/transport/LocalHTTPSTransportError.h"
#include "kit/api/transport/URLErrorClassification.h"
#include "platform/http/URLError.h"

namespace tovrin::Tovrind {

namespace {

using platform::http::URLError;

// Needs a non-null pointer, as std::rethrow_exception requires one. The specific handlers must
// stay above the one for std::exception, which would otherwise take the errors derived from it and
// report them as protocol failures.
EndpointVerification verificationAfter(std::exception_ptr failure)
{
    try {
        std::rethrow_exception(failure);
    } catch (const CancellationError&) {
        return EndpointVerification::unavailable();
    } catch (const LocalHTTPSTransportError& error) {
        // The remaining cases, such as identityChanged and notEnrolled, are all reported as trust.
        if (error.errorCase() == LocalHTTPSTransportError::Case::storageUnavailable)
            return EndpointVerification::rejected(EndpointRejection::storage(error.what()));
        return EndpointVerification::rejected(EndpointRejection::trust(error.what()));
    } catch (const URLError& error) {
        // A cancelled request says nothing about the host, so it is not held against it.
        if (error.code() == URLError::Code::cancelled || isConnectivityError(error))
            return EndpointVerification::unavailable();
        // Uses the text of trustFailed, so a certificate refused by the HTTP layer reads like a
        // trust failure raised by the transport.
        if (isCertificateError(error))
            return EndpointVerification::rejected(
                EndpointRejection::trust(LocalHTTPSTransportError(LocalHTTPSTransportError::Case::trustFailed).what()));
        return EndpointVerification::rejected(EndpointRejection::protocolFailure(error.what()));
    } catch (const std::exception& error) {
        return EndpointVerification::rejected(EndpointRejection::protocolFailure(error.what()));
    } catch (...) {
        return EndpointVerification::rejected(EndpointRejection::protocolFailure("Unknown error"));
    }
}

}

asio::awaitable<EndpointVerification> verifyEndpoint(std::string host, std::string deviceId)
{
    std::exception_ptr failure;
    // deviceId has a value here, so the probe takes its pinned path and no authority offered by
    // the host is accepted.
    try {
        // An answer naming another device throws identityChanged.
        co_await probeIdentityAndCertificate(std::move(host), deviceId);
        co_return EndpointVerification::verified();
    } catch (...) {
        failure = std::current_exception();
    }
    co_return verificationAfter(failure);
}

}
