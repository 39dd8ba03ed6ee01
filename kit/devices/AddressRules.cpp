#include "kit/devices/AddressRules.h"

#include "kit/core/AsciiCase.h"

#include <unicode/ustring.h>

#include <algorithm>
#include <cstdint>
#include <limits>
#include <ranges>
#include <unordered_set>

namespace tovrin {

namespace {

// Every "." separates, so empty parts at either end or between two dots are kept.
std::vector<std::string_view> splitAtDots(std::string_view text)
{
    std::vector<std::string_view> parts;
    for (auto part : std::views::split(text, '.'))
        parts.emplace_back(part.begin(), part.end());
    return parts;
}

bool isAsciiDigit(char character)
{
    return character >= '0' && character <= '9';
}

bool isAsciiLetterOrDigit(char character)
{
    return isAsciiDigit(character) || (character >= 'a' && character <= 'z') || (character >= 'A' && character <= 'Z');
}

std::optional<int> parseOctet(std::string_view part)
{
    if (part.empty() || (part.size() > 1 && part.front() == '0'))
        return std::nullopt;
    int value = 0;
    for (char character : part) {
        if (!isAsciiDigit(character))
            return std::nullopt;
        value = value * 10 + (character - '0');
        // Stopping here keeps a long run of digits from overflowing.
        if (value > 255)
            return std::nullopt;
    }
    return value;
}

bool isValidLabel(std::string_view label)
{
    return !label.empty() && label.size() <= 63 && isAsciiLetterOrDigit(label.front()) && isAsciiLetterOrDigit(label.back())
        && std::ranges::all_of(label, [](char character) { return isAsciiLetterOrDigit(character) || character == '-'; });
}

bool isAscii(std::string_view text)
{
    return std::ranges::all_of(text, [](char character) { return static_cast<unsigned char>(character) < 0x80; });
}

// Runs an ICU conversion into a buffer of `capacity`, and once more into one of the size it
// asks for when that was too small; nothing when the conversion fails.
template <typename Char, typename Conversion>
std::optional<std::basic_string<Char>> converted(std::size_t capacity, Conversion conversion)
{
    std::basic_string<Char> result(capacity, Char());
    UErrorCode status = U_ZERO_ERROR;
    std::int32_t length = conversion(result.data(), std::int32_t(result.size()), status);
    if (status == U_BUFFER_OVERFLOW_ERROR) {
        result.resize(std::size_t(length));
        status = U_ZERO_ERROR;
        length = conversion(result.data(), length, status);
    }
    if (U_FAILURE(status))
        return std::nullopt;
    result.resize(std::size_t(length));
    return result;
}

// Unicode's lower case in the root locale, so the answer is the same on every machine whatever
// locales it has installed. Host names are nearly always ASCII, which needs no conversion; bytes
// that are not UTF-8 are lowered in their ASCII letters only.
std::string lowercased(std::string_view text)
{
    if (isAscii(text) || text.size() > std::size_t(std::numeric_limits<std::int32_t>::max()))
        return asciiLowercased(text);
    auto utf16 = converted<UChar>(text.size(), [&](UChar* buffer, std::int32_t capacity, UErrorCode& status) {
        std::int32_t length = 0;
        u_strFromUTF8(buffer, capacity, &length, text.data(), std::int32_t(text.size()), &status);
        return length;
    });
    if (!utf16)
        return asciiLowercased(text);
    auto lowered = converted<UChar>(utf16->size(), [&](UChar* buffer, std::int32_t capacity, UErrorCode& status) {
        return u_strToLower(buffer, capacity, utf16->data(), std::int32_t(utf16->size()), "", &status);
    });
    if (!lowered)
        return asciiLowercased(text);
    auto utf8 = converted<char>(text.size(), [&](char* buffer, std::int32_t capacity, UErrorCode& status) {
        std::int32_t length = 0;
        u_strToUTF8(buffer, capacity, &length, lowered->data(), std::int32_t(lowered->size()), &status);
        return length;
    });
    return utf8 ? std::move(*utf8) : asciiLowercased(text);
}

}

std::optional<IPv4Octets> parseIPv4(std::string_view text)
{
    auto parts = splitAtDots(text);
    if (parts.size() != 4)
        return std::nullopt;
    IPv4Octets octets{};
    for (std::size_t index = 0; index < parts.size(); ++index) {
        auto octet = parseOctet(parts[index]);
        if (!octet)
            return std::nullopt;
        octets[index] = *octet;
    }
    return octets;
}

bool isIPv4Address(std::string_view text)
{
    return parseIPv4(text).has_value();
}

bool isTailscaleAddress(std::string_view text)
{
    auto octets = parseIPv4(text);
    return octets && (*octets)[0] == 100 && (*octets)[1] >= 64 && (*octets)[1] <= 127;
}

bool isPrivateIPv4(std::string_view text)
{
    auto octets = parseIPv4(text);
    if (!octets)
        return false;
    const int second = (*octets)[1];
    switch ((*octets)[0]) {
    case 10:
        return true;
    case 100:
        return second >= 64 && second <= 127;
    case 169:
        return second == 254;
    case 172:
        return second >= 16 && second <= 31;
    case 192:
        return second == 168;
    default:
        return false;
    }
}

bool isValidHostname(std::string_view text)
{
    return !text.empty() && text.size() <= 253 && std::ranges::all_of(splitAtDots(text), isValidLabel);
}

bool isLocalHostname(std::string_view text)
{
    if (!isValidHostname(text))
        return false;
    auto labels = splitAtDots(text);
    return labels.size() >= 2 && equalsIgnoringAsciiCase(labels.back(), "local");
}

bool isValidLocalEndpointHost(std::string_view text)
{
    return isIPv4Address(text) || isLocalHostname(text);
}

std::vector<std::string> uniqueHosts(const std::vector<std::string>& hosts)
{
    std::vector<std::string> unique;
    std::unordered_set<std::string> seen;
    for (const auto& host : hosts) {
        if (host.empty())
            continue;
        if (seen.insert(lowercased(host)).second)
            unique.push_back(host);
    }
    return unique;
}

}
