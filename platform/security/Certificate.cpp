/*
 * Reads X.509 certificates from DER or PEM with OpenSSL and writes them back as DER. Copies share
 * one OpenSSL object, freed with the last of them, and unreadable input gives an empty optional.
 */
#include "platform/security/Certificate.h"

#include <openssl/bio.h>
#include <openssl/pem.h>
#include <openssl/x509.h>

#include <climits>

namespace tovrin::platform::security {

namespace {

std::shared_ptr<x509_st> owned(X509* certificate)
{
    if (!certificate)
        return nullptr;
    return std::shared_ptr<x509_st>(certificate, X509_free);
}

}

std::optional<Certificate> Certificate::fromDER(std::span<const std::uint8_t> der)
{
    // d2i_X509 takes its length as a long, so a larger size would not survive the cast.
    if (der.empty() || der.size() > std::size_t(LONG_MAX))
        return std::nullopt;
    // d2i_X509 moves this pointer past what it read, which the trailing-bytes check relies on.
    const unsigned char* cursor = der.data();
    auto certificate = owned(d2i_X509(nullptr, &cursor, long(der.size())));
    // Trailing bytes after the certificate mean the input was something else.
    if (!certificate || cursor != der.data() + der.size())
        return std::nullopt;
    return Certificate(std::move(certificate));
}

std::optional<Certificate> Certificate::fromPEM(std::string_view pem)
{
    if (pem.size() > std::size_t(INT_MAX))
        return std::nullopt;
    std::unique_ptr<BIO, decltype(&BIO_free)> input(BIO_new_mem_buf(pem.data(), int(pem.size())), BIO_free);
    if (!input)
        return std::nullopt;
    auto certificate = owned(PEM_read_bio_X509(input.get(), nullptr, nullptr, nullptr));
    if (!certificate)
        return std::nullopt;
    return Certificate(std::move(certificate));
}

Certificate Certificate::retaining(x509_st* certificate)
{
    // Balances the X509_free that the shared pointer will call; the caller keeps its own
    // reference.
    X509_up_ref(certificate);
    return Certificate(owned(certificate));
}

std::vector<std::uint8_t> Certificate::der() const
{
    // The first call only measures; the second writes and advances the cursor.
    const int length = i2d_X509(certificate_.get(), nullptr);
    if (length <= 0)
        return {};
    std::vector<std::uint8_t> bytes(static_cast<std::size_t>(length));
    unsigned char* cursor = bytes.data();
    i2d_X509(certificate_.get(), &cursor);
    return bytes;
}

}
