#pragma once

#include "platform/http/SessionDelegate.h"
#include "platform/security/ServerTrust.h"

namespace tovrin::testing {

// Trusts what a test server's own authority signed for the host, as a session's delegate.
class AuthorityTrust final : public platform::http::SessionDelegate {
public:
    explicit AuthorityTrust(platform::security::Certificate anchor) : anchor_(std::move(anchor)) {}

    ChallengeDisposition didReceiveServerTrustChallenge(const platform::security::ServerTrust& trust) override
    {
        return trust.evaluate(trust.host(), anchor_) ? ChallengeDisposition::useCredential
                                                      : ChallengeDisposition::cancelAuthenticationChallenge;
    }

private:
    platform::security::Certificate anchor_;
};

}
