#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <span>
#include <string_view>
#include <vector>

struct x509_st;

namespace tovrin::platform::security {

// An X.509 certificate. Copies share the one parsed certificate, which never changes.
class Certificate {
public:
    // Nothing when the bytes are not exactly one DER-encoded certificate.
    static std::optional<Certificate> fromDER(std::span<const std::uint8_t> der);
    // The first certificate of a PEM text; nothing when there is none.
    static std::optional<Certificate> fromPEM(std::string_view pem);
    // Takes a reference of its own to an OpenSSL certificate.
    static Certificate retaining(x509_st* certificate);

    // The certificate's DER encoding as OpenSSL serialises it.
    std::vector<std::uint8_t> der() const;

    x509_st* handle() const { return certificate_.get(); }

private:
    explicit Certificate(std::shared_ptr<x509_st> certificate) : certificate_(std::move(certificate)) {}

    std::shared_ptr<x509_st> certificate_;
};

}
