/*
 * Turns text typed by a user into a candidate to probe, in three layers that call each other.
 * normalizeAddress reduces the text to a lower-case host, classifyAddress decides from that host
 * whether and how it may be reached, and manualCandidate builds the candidate from the
 * classification and the addresses a lookup found. Nothing here does a lookup itself, so a name
 * needs its addresses passed in. Each layer answers nothing as soon as the one below it does.
 */
#include "kit/api/discovery/ManualAddress.h"

#include "core/AsciiCase.h"
#include "kit/devices/AddressRules.h"

#include <boost/url/parse.hpp>

#include <algorithm>
#include <ranges>

namespace tovrin::Tovrind {

namespace {

bool isWhitespaceOrNewline(char character)
{
    return character == ' ' || character == '\t' || character == '\n' || character == '\r' || character == '\v' ||
           character == '\f';
}

std::string_view trimmed(std::string_view text)
{
    while (!text.empty() && isWhitespaceOrNewline(text.front()))
        text.remove_prefix(1);
    while (!text.empty() && isWhitespaceOrNewline(text.back()))
        text.remove_suffix(1);
    return text;
}

std::size_t labelCount(std::string_view host)
{
    // Counts dots plus one: "kelpa" gives 1 and "a.b.ts.net" gives 4. Empty text would also give
    // 1, so the caller rules that out first.
    return static_cast<std::size_t>(std::ranges::count(host, '.')) + 1;
}

}

std::optional<std::string> normalizeAddress(std::string_view text)
{
    const std::string_view typed = trimmed(text);
    std::string lowered = asciiLowercased(typed);
    // Text without an http or https prefix is passed on unchecked; classifyAddress decides whether
    // it is a host at all.
    if (!lowered.starts_with("http://") && !lowered.starts_with("https://"))
        return lowered;
    auto url = boost::urls::parse_uri(typed);
    if (!url)
        return std::nullopt;
    const std::string scheme = asciiLowercased(url->scheme());
    const bool onlyAHost = (scheme == "http" || scheme == "https") && !url->encoded_host().empty() &&
                           !url->has_userinfo() && !url->has_port() && !url->has_query() && !url->has_fragment() &&
                           (url->encoded_path().empty() || url->encoded_path() == "/");
    if (!onlyAHost)
        return std::nullopt;
    // The host as written: percent escapes are not decoded, so the classifier refuses them.
    return asciiLowercased(url->encoded_host());
}

std::optional<ClassifiedAddress> classifyAddress(std::string_view text)
{
    auto normalized = normalizeAddress(text);
    if (!normalized)
        return std::nullopt;
    std::string host = std::move(*normalized);
    // Only one dot goes: "kelpa.local." becomes "kelpa.local", and a lone "." becomes empty, which
    // the next check refuses.
    if (host.ends_with('.'))
        host.pop_back();
    if (host.empty())
        return std::nullopt;
    // Numeric addresses are settled here, so a public one ends as nothing instead of being tried
    // against the name rules below.
    if (parseIPv4(host)) {
        if (!isPrivateIPv4(host))
            return std::nullopt;
        return ClassifiedAddress{std::move(host), ManualAddressKind::direct};
    }
    if (isLocalHostname(host))
        return ClassifiedAddress{std::move(host), ManualAddressKind::direct};
    if (!isValidHostname(host))
        return std::nullopt;
    if (labelCount(host) == 1)
        return ClassifiedAddress{std::move(host), ManualAddressKind::shortName};
    // The suffix starts with a dot, so the bare domain "ts.net" does not match.
    if (host.ends_with(magicDNSSuffix))
        return ClassifiedAddress{std::move(host), ManualAddressKind::magicDNS};
    return std::nullopt;
}

std::optional<Candidate> manualCandidate(std::string_view address, const std::vector<std::string>& lookedUpAddresses)
{
    auto classified = classifyAddress(address);
    if (!classified)
        return std::nullopt;
    if (classified->kind == ManualAddressKind::direct)
        return Candidate{classified->host, {}, classified->host, std::nullopt, std::nullopt, std::nullopt};

    const auto allowed = classified->kind == ManualAddressKind::shortName ? isPrivateIPv4 : isTailscaleAddress;
    std::vector<std::string> kept;
    for (const auto& found : lookedUpAddresses)
        if (allowed(found) && std::ranges::find(kept, found) == kept.end())
            kept.push_back(found);
    if (kept.empty())
        return std::nullopt;
    std::string host = kept.front();
    return Candidate{std::move(host), std::move(kept), classified->host, std::nullopt, std::nullopt, std::nullopt};
}

}
