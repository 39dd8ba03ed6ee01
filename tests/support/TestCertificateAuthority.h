#pragma once

#include "platform/security/Certificate.h"

#include <chrono>
#include <memory>
#include <string>
#include <vector>

struct evp_pkey_st;

namespace tovrin::testing {

// A certificate authority made at test time, for TLS servers and trust evaluation in tests.
class TestCertificateAuthority {
public:
    struct LeafOptions {
        // Each name becomes an IP or DNS subject alternative name; the first is also the common name.
        std::vector<std::string> names;
        bool subjectAlternativeNames = true;
        std::chrono::seconds validFrom = -std::chrono::hours(1);
        std::chrono::seconds validUntil = std::chrono::hours(24);
    };

    struct Leaf {
        platform::security::Certificate certificate;
        std::string certificatePEM;
        std::string privateKeyPEM;
    };

    explicit TestCertificateAuthority(const std::string& commonName = "Tovrin Test Authority");

    // An authority whose certificate this one signs.
    TestCertificateAuthority intermediate(const std::string& commonName) const;
    Leaf issue(const LeafOptions& options) const;

    const platform::security::Certificate& certificate() const { return certificate_; }
    std::string pem() const;
    std::vector<std::uint8_t> der() const { return certificate_.der(); }

private:
    TestCertificateAuthority(std::shared_ptr<evp_pkey_st> key, platform::security::Certificate certificate);

    std::shared_ptr<evp_pkey_st> key_;
    platform::security::Certificate certificate_;
};

}
