/*
 * Checks that a device's identity decodes only with an id and a certificate given as strings, and
 * that extra keys such as fingerprint are ignored. The certificate text is not parsed here: "PEM"
 * is accepted as it stands.
 */
#include "kit/api/records/LocalHTTPSIdentity.h"

#include "tests/support/RecordDecoding.h"

namespace tovrin::Tovrind {
namespace {

TEST(LocalHTTPSIdentityTest, DecodesStrictly)
{
    testing::expectDecoding<LocalHTTPSIdentity>({
        {R"({"id":"d1","caCertificate":"-----BEGIN CERTIFICATE-----\n...","fingerprint":"ab"})", true},
        {R"({"id":"d1"})", false},
        {R"({"id":"d1","caCertificate":null})", false},
        {R"({"id":"d1","caCertificate":{"pem":"..."}})", false},
        {R"({"caCertificate":"..."})", false},
    });
    auto identity = testing::decoded<LocalHTTPSIdentity>(R"({"id":"d1","caCertificate":"PEM"})");
    EXPECT_EQ(identity.id, "d1");
    EXPECT_EQ(identity.caCertificate, "PEM");
}

}
}
