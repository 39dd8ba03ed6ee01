/*
 * Makes real X.509 certificates in memory with OpenSSL, so that tests need no stored keys. A root
 * authority signs itself, an intermediate is signed by the authority it is asked of, and leaves
 * are signed in the same way. All three go through makeCertificate and differ in the issuer,
 * validity and extensions they pass. Failed checks surface as a std::runtime_error.
 */
#include "tests/support/TestCertificateAuthority.h"

#include <openssl/bio.h>
#include <openssl/evp.h>
#include <openssl/pem.h>
#include <openssl/x509.h>
#include <openssl/x509v3.h>

#include <atomic>
#include <stdexcept>

namespace tovrin::testing {

namespace {

using platform::security::Certificate;

void require(bool condition, const char* what)
{
    if (!condition)
        throw std::runtime_error(std::string("test certificate: ") + what);
}

std::shared_ptr<EVP_PKEY> newKey()
{
    std::shared_ptr<EVP_PKEY> key(EVP_EC_gen("P-256"), EVP_PKEY_free);
    require(key != nullptr, "key generation failed");
    return key;
}

// a2i_IPADDRESS parses IPv4 and IPv6 text and returns null for anything else, so its success is
// the test.
bool isAddress(const std::string& name)
{
    std::unique_ptr<ASN1_OCTET_STRING, decltype(&ASN1_OCTET_STRING_free)> address(a2i_IPADDRESS(name.c_str()),
                                                                               ASN1_OCTET_STRING_free);
    return address != nullptr;
}

// The context lets OpenSSL derive values from the certificates: "hash" for the subject key
// identifier is computed from the subject's public key, which must therefore be set already.
void addExtension(X509* certificate, X509* issuer, int nid, const std::string& value)
{
    X509V3_CTX context;
    X509V3_set_ctx_nodb(&context);
    X509V3_set_ctx(&context, issuer, certificate, nullptr, nullptr, 0);
    std::unique_ptr<X509_EXTENSION, decltype(&X509_EXTENSION_free)> extension(
        X509V3_EXT_conf_nid(nullptr, &context, nid, value.c_str()), X509_EXTENSION_free);
    require(extension && X509_add_ext(certificate, extension.get(), -1) == 1, "extension");
}

// Counts up from 1001 for the whole process. Being atomic, it gives no serial twice even when
// threads issue at once, which matters because issuer and serial together identify a certificate.
long nextSerial()
{
    static std::atomic<long> serial{1000};
    return ++serial;
}

// Signs a new certificate for `subjectKey`; a null issuer makes it self-signed.
Certificate makeCertificate(EVP_PKEY* subjectKey, const std::string& commonName, X509* issuer, EVP_PKEY* issuerKey,
                            std::chrono::seconds from, std::chrono::seconds until,
                            const std::vector<std::pair<int, std::string>>& extensions)
{
    std::unique_ptr<X509, decltype(&X509_free)> certificate(X509_new(), X509_free);
    require(certificate != nullptr, "allocation");
    // The field holds the version less one, so 2 means X.509 v3, which extensions require.
    X509_set_version(certificate.get(), 2);
    ASN1_INTEGER_set(X509_get_serialNumber(certificate.get()), nextSerial());
    // Both times are offsets in seconds from now; a negative one lies in the past, which is how an
    // expired leaf is made.
    X509_gmtime_adj(X509_getm_notBefore(certificate.get()), long(from.count()));
    X509_gmtime_adj(X509_getm_notAfter(certificate.get()), long(until.count()));
    X509_set_pubkey(certificate.get(), subjectKey);
    X509_NAME* name = X509_get_subject_name(certificate.get());
    X509_NAME_add_entry_by_txt(name, "CN", MBSTRING_UTF8, reinterpret_cast<const unsigned char*>(commonName.c_str()), -1,
                               -1, 0);
    // A self-signed certificate is its own signer. Its subject name has to be filled in before it
    // is copied as the issuer name.
    X509* signer = issuer ? issuer : certificate.get();
    X509_set_issuer_name(certificate.get(), X509_get_subject_name(signer));
    for (const auto& [nid, value] : extensions)
        addExtension(certificate.get(), signer, nid, value);
    // Signing comes last, since the signature covers all fields set above.
    require(X509_sign(certificate.get(), issuerKey ? issuerKey : subjectKey, EVP_sha256()) > 0, "signing");
    return Certificate::retaining(certificate.get());
}

std::string pemOf(X509* certificate)
{
    std::unique_ptr<BIO, decltype(&BIO_free)> output(BIO_new(BIO_s_mem()), BIO_free);
    PEM_write_bio_X509(output.get(), certificate);
    char* data = nullptr;
    // The bytes belong to the BIO and go with it, so they are copied into the string before it is
    // freed.
    long length = BIO_get_mem_data(output.get(), &data);
    return std::string(data, std::size_t(length));
}

const std::vector<std::pair<int, std::string>> authorityExtensions{
    {NID_basic_constraints, "critical,CA:TRUE"},
    {NID_key_usage, "critical,keyCertSign,cRLSign"},
    {NID_subject_key_identifier, "hash"},
};

}

TestCertificateAuthority::TestCertificateAuthority(std::shared_ptr<evp_pkey_st> key, Certificate certificate)
    : key_(std::move(key)), certificate_(std::move(certificate))
{
}

// The certificate's initialiser uses key_, so key_ must stay declared before certificate_ in the
// class.
TestCertificateAuthority::TestCertificateAuthority(const std::string& commonName)
    : key_(newKey()),
      certificate_(makeCertificate(key_.get(), commonName, nullptr, nullptr, -std::chrono::hours(1),
                                   std::chrono::hours(24 * 365), authorityExtensions))
{
}

// The new authority keeps its own key and certificate but not this one's. A server presenting its
// leaves must add the intermediate's pem() to the chain itself if clients know just the root.
TestCertificateAuthority TestCertificateAuthority::intermediate(const std::string& commonName) const
{
    auto key = newKey();
    auto certificate = makeCertificate(key.get(), commonName, certificate_.handle(), key_.get(), -std::chrono::hours(1),
                                       std::chrono::hours(24 * 365), authorityExtensions);
    return TestCertificateAuthority(std::move(key), std::move(certificate));
}

// Makes a fresh key for each leaf and returns it with the certificate. Throws when no name is
// given, as the first one becomes the common name.
TestCertificateAuthority::Leaf TestCertificateAuthority::issue(const LeafOptions& options) const
{
    require(!options.names.empty(), "a leaf needs a name");
    std::vector<std::pair<int, std::string>> extensions{
        {NID_basic_constraints, "critical,CA:FALSE"},
        {NID_key_usage, "critical,digitalSignature"},
        {NID_ext_key_usage, "serverAuth"},
    };
    if (options.subjectAlternativeNames) {
        std::string names;
        for (const auto& name : options.names)
            names += (names.empty() ? "" : ",") + std::string(isAddress(name) ? "IP:" : "DNS:") + name;
        extensions.emplace_back(NID_subject_alt_name, names);
    }
    auto key = newKey();
    auto certificate = makeCertificate(key.get(), options.names.front(), certificate_.handle(), key_.get(),
                                       options.validFrom, options.validUntil, extensions);
    std::unique_ptr<BIO, decltype(&BIO_free)> output(BIO_new(BIO_s_mem()), BIO_free);
    // Without a cipher or passphrase the key is written unencrypted, so a server can load it
    // unattended.
    PEM_write_bio_PrivateKey(output.get(), key.get(), nullptr, nullptr, 0, nullptr, nullptr);
    char* data = nullptr;
    long length = BIO_get_mem_data(output.get(), &data);
    std::string keyPEM(data, std::size_t(length));
    return Leaf{certificate, pemOf(certificate.handle()), std::move(keyPEM)};
}

std::string TestCertificateAuthority::pem() const
{
    return pemOf(certificate_.handle());
}

}
