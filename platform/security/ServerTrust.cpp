/*
 * Checks a server's certificate chain with OpenSSL against one given authority. A fresh store
 * holds just the anchor, the certificates after the leaf are offered as untrusted links, and the
 * verification parameters add the purpose and the host name. Any step that fails answers false, so
 * an error never passes for trust.
 */
#include "platform/security/ServerTrust.h"

#include <openssl/x509.h>
#include <openssl/x509_vfy.h>
#include <openssl/x509v3.h>

#include <memory>

namespace tovrin::platform::security {

namespace {

using Store = std::unique_ptr<X509_STORE, decltype(&X509_STORE_free)>;
using StoreContext = std::unique_ptr<X509_STORE_CTX, decltype(&X509_STORE_CTX_free)>;

// Frees the stack alone; the certificates in it still belong to the chain.
struct CertificateStackFree {
    void operator()(STACK_OF(X509) * stack) const { sk_X509_free(stack); }
};
using CertificateStack = std::unique_ptr<STACK_OF(X509), CertificateStackFree>;

bool isAddressLiteral(const std::string& host)
{
    std::unique_ptr<ASN1_OCTET_STRING, decltype(&ASN1_OCTET_STRING_free)> address(a2i_IPADDRESS(host.c_str()),
                                                                               ASN1_OCTET_STRING_free);
    return address != nullptr;
}

bool restrictToHost(X509_VERIFY_PARAM* parameters, const std::string& host)
{
    // OpenSSL takes an empty name as no name check at all, so it has to be refused here.
    if (host.empty())
        return false;
    if (isAddressLiteral(host))
        return X509_VERIFY_PARAM_set1_ip_asc(parameters, host.c_str()) == 1;
    X509_VERIFY_PARAM_set_hostflags(parameters, X509_CHECK_FLAG_NEVER_CHECK_SUBJECT);
    return X509_VERIFY_PARAM_set1_host(parameters, host.data(), host.size()) == 1;
}

}

bool ServerTrust::evaluate(const std::string& expectedHost, const Certificate& anchor) const
{
    if (chain_.empty() || !anchor.handle())
        return false;
    Store store(X509_STORE_new(), X509_STORE_free);
    if (!store || X509_STORE_add_cert(store.get(), anchor.handle()) != 1)
        return false;
    CertificateStack untrusted(sk_X509_new_null());
    if (!untrusted)
        return false;
    // Index 0 is the leaf, which is passed on its own below.
    for (std::size_t index = 1; index < chain_.size(); ++index)
        if (sk_X509_push(untrusted.get(), chain_[index].handle()) <= 0)
            return false;

    // Declared last so that it is destroyed first: it points into the store and the stack without
    // owning them.
    StoreContext context(X509_STORE_CTX_new(), X509_STORE_CTX_free);
    if (!context || X509_STORE_CTX_init(context.get(), store.get(), chain_.front().handle(), untrusted.get()) != 1)
        return false;
    X509_VERIFY_PARAM* parameters = X509_STORE_CTX_get0_param(context.get());
    // The pinned authority may be an intermediate: a chain that reaches it is complete.
    X509_VERIFY_PARAM_set_flags(parameters, X509_V_FLAG_PARTIAL_CHAIN);
    // A certificate whose extensions rule out use as a TLS server is refused.
    if (X509_STORE_CTX_set_purpose(context.get(), X509_PURPOSE_SSL_SERVER) != 1)
        return false;
    if (!restrictToHost(parameters, expectedHost))
        return false;
    return X509_verify_cert(context.get()) == 1;
}

}
