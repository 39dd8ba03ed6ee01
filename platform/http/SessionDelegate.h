#pragma once

namespace tovrin::platform::security {
class ServerTrust;
}

namespace tovrin::platform::http {

// Answers a session's server-trust challenges. A session with a delegate trusts exactly what
// its delegate accepts; one without a delegate uses the system's trust store. Sessions never
// follow redirections: a redirect reply is returned as the reply.
class SessionDelegate {
public:
    enum class ChallengeDisposition { useCredential, cancelAuthenticationChallenge };

    virtual ~SessionDelegate() = default;

    // Asked during the TLS handshake, before any byte of a request is sent. Cancelling ends the
    // transfer with serverCertificateUntrusted. Called on the session's executor; must not wait.
    virtual ChallengeDisposition didReceiveServerTrustChallenge(const security::ServerTrust& trust) = 0;
};

}
