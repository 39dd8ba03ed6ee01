#pragma once

#include "platform/http/SessionDelegate.h"
#include "platform/security/Certificate.h"

#include <string>

namespace tovrin {

// Trusts a server only for the one expected host and only through the one anchor: the
// device's pinned (or candidate) certificate authority.
class LocalHTTPSSessionDelegate final : public platform::http::SessionDelegate {
public:
    LocalHTTPSSessionDelegate(const std::string& expectedHost, platform::security::Certificate anchor);

    ChallengeDisposition didReceiveServerTrustChallenge(const platform::security::ServerTrust& trust) override;

private:
    const std::string expectedHost_;
    const platform::security::Certificate anchor_;
};

}
