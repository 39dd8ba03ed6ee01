/*
 * Answers a server's trust challenge by comparing normalised hosts, then evaluating the server's
 * trust against the stored anchor.
 */
#include "kit/api/transport/LocalHTTPSSessionDelegate.h"

#include "kit/api/transport/NormalizedHost.h"
#include "platform/security/ServerTrust.h"

namespace tovrin {

LocalHTTPSSessionDelegate::LocalHTTPSSessionDelegate(const std::string& expectedHost,
                                                     platform::security::Certificate anchor)
    : expectedHost_(normalizedHost(expectedHost)), anchor_(std::move(anchor))
{
}

platform::http::SessionDelegate::ChallengeDisposition
LocalHTTPSSessionDelegate::didReceiveServerTrustChallenge(const platform::security::ServerTrust& trust)
{
    // "Tovrin.local." matches an expected "tovrin.local". On another host && stops before
    // evaluate(), and the challenge is cancelled.
    if (normalizedHost(trust.host()) == expectedHost_ && trust.evaluate(expectedHost_, anchor_))
        return ChallengeDisposition::useCredential;
    return ChallengeDisposition::cancelAuthenticationChallenge;
}

}
