/*
 * Checks that certificateDER turns armoured or bare Base64 text into the exact DER bytes of a
 * certificate, and refuses the rest with one error case. Each test makes a fresh test authority,
 * takes its PEM text and bends that text with replaced, so the expected bytes come from the same
 * authority. White space between lines must not matter, while stray or invisible characters must.
 */
#include "kit/api/transport/CertificateDER.h"

#include "kit/api/transport/LocalHTTPSTransportError.h"
#include "tests/support/TestCertificateAuthority.h"

#include <gtest/gtest.h>

namespace tovrin {
namespace {

std::string replaced(std::string text, std::string_view from, std::string_view to)
{
    // The search goes on behind the inserted text. With "\n" to "\r\n" the new "\n" is thus
    // stepped over; searching from the same place would find it again without end. An empty from
    // would never finish either.
    for (auto at = text.find(from); at != std::string::npos; at = text.find(from, at + to.size()))
        text.replace(at, from.size(), to);
    return text;
}

TEST(CertificateDERTest, AcceptsAnyLayoutOfTheArmouredBase64)
{
    testing::TestCertificateAuthority authority;
    const std::string pem = authority.pem();
    const std::string body = replaced(replaced(replaced(pem, "-----BEGIN CERTIFICATE-----", ""),
                                               "-----END CERTIFICATE-----", ""),
                                      "\n", "");
    for (const std::string& layout : {pem, replaced(pem, "\n", "\r\n"), "   \t" + replaced(pem, "\n", "\n  "), body,
                                      "-----BEGIN CERTIFICATE-----" + body + "-----END CERTIFICATE-----"})
        EXPECT_EQ(certificateDER(layout), authority.der()) << layout;
}

TEST(CertificateDERTest, EveryUnicodeWhiteSpaceOrLineBreakBetweenLinesIsSkipped)
{
    testing::TestCertificateAuthority authority;
    const std::string pem = authority.pem();
    // The last entry mixes two wide spaces with a line feed, to cover runs of separators.
    for (std::string_view separator : {"\t", "\v", "\f", "\r", " ", "\u0085", "\u00A0", "\u1680", "\u2000", "\u2005",
                                       "\u200A", "\u2028", "\u2029", "\u202F", "\u205F", "\u3000", "\u00A0\u3000\n"})
        try {
            EXPECT_EQ(certificateDER(replaced(pem, "\n", separator)), authority.der()) << separator;
        } catch (const LocalHTTPSTransportError&) {
            // Catching the refusal here names the separator at fault and lets the loop try the
            // remaining ones.
            ADD_FAILURE() << "refused with " << separator;
        }
}

TEST(CertificateDERTest, RejectsEmptyStrayOrNonCertificateContent)
{
    testing::TestCertificateAuthority authority;
    const std::string pem = authority.pem();
    const std::string stray = replaced(pem, "\n", "\n!");
    // Invisible, but not white space: a zero-width space, a soft hyphen, a byte-order mark; and
    // half of a no-break space.
    const std::string invisible = replaced(pem, "\n", "\u200B\u00AD\uFEFF");
    const std::string broken = replaced(pem, "\n", "\xA0");
    // "aGVsbG8=" has the form of proper Base64, so its refusal has to come from the certificate
    // check and not from decoding.
    for (const std::string& text : {std::string(), std::string("-----BEGIN CERTIFICATE-----\n-----END CERTIFICATE-----"),
                                    stray, invisible, broken, std::string("aGVsbG8="), pem.substr(0, pem.size() / 2)}) {
        try {
            certificateDER(text);
            ADD_FAILURE() << text;
        } catch (const LocalHTTPSTransportError& error) {
            EXPECT_EQ(error.errorCase(), LocalHTTPSTransportError::Case::invalidCertificate);
        }
    }
}

}
}
