#include "kit/api/transport/CertificateDER.h"

#include "kit/api/transport/LocalHTTPSTransportError.h"
#include "platform/security/Certificate.h"

#include <string>

namespace tovrin {

namespace {

int sextet(char c)
{
    if (c >= 'A' && c <= 'Z')
        return c - 'A';
    if (c >= 'a' && c <= 'z')
        return c - 'a' + 26;
    if (c >= '0' && c <= '9')
        return c - '0' + 52;
    if (c == '+')
        return 62;
    if (c == '/')
        return 63;
    return -1;
}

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

std::optional<std::vector<std::uint8_t>> decodeStrictBase64(std::string_view text)
{
    if (text.size() % 4 != 0)
        return std::nullopt;
    std::size_t padding = 0;
    while (padding < 2 && padding < text.size() && text[text.size() - 1 - padding] == '=')
        ++padding;
    std::vector<std::uint8_t> bytes;
    bytes.reserve(text.size() / 4 * 3);
    std::uint32_t group = 0;
    for (std::size_t index = 0; index < text.size(); ++index) {
        const bool padded = index >= text.size() - padding;
        const int value = padded ? 0 : sextet(text[index]);
        if (value < 0)
            return std::nullopt;
        group = (group << 6) | std::uint32_t(value);
        if (index % 4 == 3) {
            bytes.push_back(std::uint8_t(group >> 16));
            bytes.push_back(std::uint8_t(group >> 8));
            bytes.push_back(std::uint8_t(group));
            group = 0;
        }
    }
    bytes.resize(bytes.size() - padding);
    return bytes;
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
