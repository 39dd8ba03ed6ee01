/*
 * Checks when a certificate chain is accepted for a host under a single pinned anchor, and which
 * bytes can be read as a certificate. Authorities made within the tests issue leaves that differ
 * in their names, dates or issuer, and ServerTrust::evaluate gives the verdict for each. Chains
 * are given leaf first.
 */
#include "platform/security/ServerTrust.h"

#include "tests/support/TestCertificateAuthority.h"

#include <gtest/gtest.h>

namespace tovrin::platform::security {
namespace {

using testing::TestCertificateAuthority;
using namespace std::chrono_literals;

TEST(ServerTrustTest, LeafMustNameTheHostAndChainToTheOneAnchor)
{
    TestCertificateAuthority authority;
    TestCertificateAuthority stranger("Someone Else");
    auto named = authority.issue({.names = {"tovrin.local", "192.168.1.20"}});
    // The host stands only in the subject's common name here, which must not be enough: it has to
    // be among the alternative names.
    auto commonNameOnly = authority.issue({.names = {"tovrin.local"}, .subjectAlternativeNames = false});
    // Offsets count from now: this leaf became valid 48 hours ago and ended an hour ago, while the
    // next begins in an hour.
    auto expired = authority.issue({.names = {"tovrin.local"}, .validFrom = -48h, .validUntil = -1h});
    auto notYetValid = authority.issue({.names = {"tovrin.local"}, .validFrom = 1h, .validUntil = 48h});
    auto fromStranger = stranger.issue({.names = {"tovrin.local"}});

    struct Case {
        const char* name;
        // The leaf and the anchor are held by reference, so those made above must outlive the
        // table.
        const TestCertificateAuthority::Leaf& leaf;
        std::string host;
        const TestCertificateAuthority& anchor;
        bool trusted;
    };
    const Case cases[] = {
        {"DNS name", named, "tovrin.local", authority, true},
        {"IP address", named, "192.168.1.20", authority, true},
        {"another host", named, "other.local", authority, false},
        {"another address", named, "192.168.1.21", authority, false},
        {"common name without alternative names", commonNameOnly, "tovrin.local", authority, false},
        {"expired", expired, "tovrin.local", authority, false},
        {"not yet valid", notYetValid, "tovrin.local", authority, false},
        {"other authority", fromStranger, "tovrin.local", authority, false},
        {"leaf signed by a stranger, stranger not pinned", named, "tovrin.local", stranger, false},
        {"empty host", named, "", authority, false},
    };
    for (const auto& c : cases) {
        ServerTrust trust({c.leaf.certificate}, c.host);
        EXPECT_EQ(trust.evaluate(c.host, c.anchor.certificate()), c.trusted) << c.name;
    }
}

TEST(ServerTrustTest, AnIntermediateCanBeTheAnchor)
{
    TestCertificateAuthority root;
    auto intermediate = root.intermediate("Device Intermediate");
    auto leaf = intermediate.issue({.names = {"tovrin.local"}});

    // The leaf's own issuer is pinned, so the path ends there and the root is not needed.
    EXPECT_TRUE(ServerTrust({leaf.certificate}, "tovrin.local").evaluate("tovrin.local", intermediate.certificate()));
    EXPECT_TRUE(ServerTrust({leaf.certificate, intermediate.certificate()}, "tovrin.local")
                    .evaluate("tovrin.local", root.certificate()));
    // Without the intermediate in the chain nothing leads from the leaf to the root.
    EXPECT_FALSE(ServerTrust({leaf.certificate}, "tovrin.local").evaluate("tovrin.local", root.certificate()));
}

TEST(CertificateTest, ReadsDERAndPEMAndRejectsOtherBytes)
{
    TestCertificateAuthority authority;
    auto der = authority.der();
    // Asserted first, because the next line dereferences the result.
    ASSERT_TRUE(Certificate::fromDER(der));
    EXPECT_EQ(Certificate::fromDER(der)->der(), der);
    ASSERT_TRUE(Certificate::fromPEM(authority.pem()));
    EXPECT_EQ(Certificate::fromPEM(authority.pem())->der(), der);

    // One byte too many and one too few must both fail: the certificate has to fill the input
    // exactly.
    auto withTrailingByte = der;
    withTrailingByte.push_back(0);
    EXPECT_FALSE(Certificate::fromDER(withTrailingByte));
    EXPECT_FALSE(Certificate::fromDER(std::vector<std::uint8_t>(der.begin(), der.end() - 1)));
    EXPECT_FALSE(Certificate::fromDER({}));
    EXPECT_FALSE(Certificate::fromPEM("not a certificate"));
}

}
}
