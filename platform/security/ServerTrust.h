#pragma once

#include "platform/security/Certificate.h"

#include <string>
#include <vector>

namespace tovrin::platform::security {

// The certificates a server presented in a TLS handshake (leaf first) and the host the
// connection was made for.
class ServerTrust {
public:
    ServerTrust(std::vector<Certificate> chain, std::string host) : chain_(std::move(chain)), host_(std::move(host)) {}

    const std::vector<Certificate>& chain() const { return chain_; }
    const std::string& host() const { return host_; }

    // Whether the chain is valid for a TLS server named `expectedHost` (a DNS name matched
    // against the leaf's DNS names, or an address matched against its IP addresses; the subject's
    // common name never counts) and leads to `anchor`, which is the only trusted certificate: the
    // system's trust store is never consulted, and the anchor need not be a root. Every
    // certificate must be within its validity period now.
    bool evaluate(const std::string& expectedHost, const Certificate& anchor) const;

private:
    std::vector<Certificate> chain_;
    std::string host_;
};

}
