/*
 * Puts a question to the session delegate in place of OpenSSL's own certificate verification.
 * Installing attaches one heap-allocated challenge to the context twice: as ex data, which frees
 * it along with the context, and as the argument of the verify callback. During the handshake that
 * callback gathers the presented certificates, asks the delegate and returns 1 or 0.
 */
#include "platform/http/ServerTrustChallenge.h"

#include "platform/http/SessionDelegate.h"
#include "platform/security/ServerTrust.h"

#include <openssl/ssl.h>
#include <openssl/x509_vfy.h>

#include <memory>
#include <vector>

namespace tovrin::platform::http::detail {

namespace {

struct Challenge {
    SessionDelegate& delegate;
    std::string host;
    std::shared_ptr<bool> refused;
};

// OpenSSL may pass null for a context that never had a challenge; the unique_ptr accepts that.
void freeChallenge(void*, void* pointer, CRYPTO_EX_DATA*, int, long, void*)
{
    std::unique_ptr<Challenge> owned(static_cast<Challenge*>(pointer));
}

int challengeIndex()
{
    // The static makes the registration happen once, even when threads race; a repeated one would
    // take a new slot each time.
    static const int index = SSL_CTX_get_ex_new_index(0, nullptr, nullptr, nullptr, freeChallenge);
    return index;
}

std::vector<security::Certificate> presentedChain(X509_STORE_CTX* context)
{
    X509* leaf = X509_STORE_CTX_get0_cert(context);
    std::vector<security::Certificate> chain{security::Certificate::retaining(leaf)};
    if (STACK_OF(X509)* sent = X509_STORE_CTX_get0_untrusted(context)) {
        for (int index = 0; index < sk_X509_num(sent); ++index) {
            X509* certificate = sk_X509_value(sent, index);
            // The peer's list normally contains the leaf as well, which already stands first in
            // the chain.
            if (X509_cmp(certificate, leaf) != 0)
                chain.push_back(security::Certificate::retaining(certificate));
        }
    }
    return chain;
}

int verifyServer(X509_STORE_CTX* context, void* argument)
{
    auto& challenge = *static_cast<Challenge*>(argument);
    // No exception may cross OpenSSL's C frames. A throw, a missing certificate and a delegate's
    // refusal all reach the same rejection below.
    try {
        if (X509_STORE_CTX_get0_cert(context)) {
            security::ServerTrust trust(presentedChain(context), challenge.host);
            if (challenge.delegate.didReceiveServerTrustChallenge(trust) ==
                SessionDelegate::ChallengeDisposition::useCredential)
                return 1;
        }
    } catch (...) {
        // A delegate that fails has not trusted the server.
    }
    *challenge.refused = true;
    X509_STORE_CTX_set_error(context, X509_V_ERR_APPLICATION_VERIFICATION);
    return 0;
}

}

bool installServerTrustChallenge(void* sslContext, SessionDelegate& delegate, std::string host,
                                 std::shared_ptr<bool> refused)
{
    auto* context = static_cast<SSL_CTX*>(sslContext);
    auto challenge = std::make_unique<Challenge>(Challenge{delegate, std::move(host), std::move(refused)});
    // Until release() below, the unique_ptr still owns the challenge, so no later step that can
    // fail may come between a successful SSL_CTX_set_ex_data and that release, or it would be
    // freed twice.
    if (challengeIndex() < 0 || SSL_CTX_set_ex_data(context, challengeIndex(), challenge.get()) != 1)
        return false;
    // A renegotiation would bring a second certificate after the request was trusted.
    SSL_CTX_set_options(context, SSL_OP_NO_RENEGOTIATION);
    // Without SSL_VERIFY_PEER a client carries on with the handshake even when the callback
    // returns 0.
    SSL_CTX_set_verify(context, SSL_VERIFY_PEER, nullptr);
    SSL_CTX_set_cert_verify_callback(context, verifyServer, challenge.release());
    return true;
}

}
