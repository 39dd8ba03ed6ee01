#include "kit/api/transport/CertificateDER.h"

#include "core/Base64.h"
#include "kit/api/transport/LocalHTTPSTransportError.h"
#include "platform/security/Certificate.h"

#include <string>

namespace tovrin {

namespace {

void removeAll(std::string& text, std::string_view what)
{
    for (auto at = text.find(what); at != std::string::npos; at = text.find(what, at))
        text.erase(at, what.size());
}

bool isASCIIWhiteSpace(char c)
{
    return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\v' || c == '\f';
}

// The rest of Unicode's white space and line breaks, in UTF-8: a PEM pasted from a web page or a
// word processor carries no-break spaces and line or paragraph separators between its lines.
constexpr std::string_view nonASCIIWhiteSpace[] = {
    "\u0085", "\u00A0", "\u1680", "\u2000", "\u2001", "\u2002", "\u2003", "\u2004", "\u2005", "\u2006",
    "\u2007", "\u2008", "\u2009", "\u200A", "\u2028", "\u2029", "\u202F", "\u205F", "\u3000",
};

// The bytes of the white-space character at the start of `text`; 0 when another one starts there.
std::size_t whiteSpaceLength(std::string_view text)
{
    if (isASCIIWhiteSpace(text.front()))
        return 1;
    for (std::string_view space : nonASCIIWhiteSpace)
        if (text.starts_with(space))
            return space.size();
    return 0;
}

// Each non-ASCII space begins with a UTF-8 lead byte, which is never part of another character,
// so a match at any position is that whole character, even next to invalid bytes.
std::string withoutWhiteSpace(std::string_view text)
{
    std::string kept;
    kept.reserve(text.size());
    while (!text.empty()) {
        if (const std::size_t space = whiteSpaceLength(text)) {
            text.remove_prefix(space);
            continue;
        }
        kept += text.front();
        text.remove_prefix(1);
    }
    return kept;
}

}

std::vector<std::uint8_t> certificateDER(std::string_view pem)
{
    const LocalHTTPSTransportError invalid(LocalHTTPSTransportError::Case::invalidCertificate);
    std::string text(pem);
    removeAll(text, "-----BEGIN CERTIFICATE-----");
    removeAll(text, "-----END CERTIFICATE-----");
    text = withoutWhiteSpace(text);
    if (text.empty())
        throw invalid;
    auto der = decodeStrictBase64(text);
    if (!der)
        throw invalid;
    auto certificate = platform::security::Certificate::fromDER(*der);
    if (!certificate)
        throw invalid;
    return certificate->der();
}

}
