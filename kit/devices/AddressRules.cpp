/*
 * Decides which texts count as IPv4 addresses, host names or endpoint hosts, and removes repeats
 * from host lists. Text is first cut at its dots. The IPv4 checks share one strict parser and
 * compare its numbers, so a malformed address fails every range test; the host name checks build
 * on one label rule. No state is kept between calls.
 */
#include "kit/devices/AddressRules.h"

#include "core/AsciiCase.h"
#include "kit/devices/UnicodeCase.h"

#include <algorithm>
#include <cstdint>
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
    // A leading zero is refused because some parsers read it as octal: "010" could mean 8 or 10. A
    // lone "0" passes.
    if (part.empty() || (part.size() > 1 && part.front() == '0'))
        return std::nullopt;
    int value = 0;
    for (char character : part) {
        if (!isAsciiDigit(character))
            return std::nullopt;
        // For "256" the value runs 2, 25, 256 and is refused at the last digit; "255" passes.
        value = value * 10 + (character - '0');
        // Stopping here keeps a long run of digits from overflowing.
        if (value > 255)
            return std::nullopt;
    }
    return value;
}

bool isValidLabel(std::string_view label)
{
    // The empty test comes first because front() and back() need at least one character. "a-1"
    // passes, "-a" and "a-" do not.
    return !label.empty() && label.size() <= 63 && isAsciiLetterOrDigit(label.front()) && isAsciiLetterOrDigit(label.back())
        && std::ranges::all_of(label, [](char character) { return isAsciiLetterOrDigit(character) || character == '-'; });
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
    // A /10 prefix fixes the top two bits of the second octet at 01, which leaves 64 to 127.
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
    // Empty text splits into no parts, and all_of over none is true, hence the separate test.
    // "tovrin.local." fails because its last part is empty.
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
        // The lowercased form serves for comparison alone: "Tovrin.local", "" and "tovrin.LOCAL"
        // give just "Tovrin.local".
        if (seen.insert(unicodeLowercased(host)).second)
            unique.push_back(host);
    }
    return unique;
}

}
