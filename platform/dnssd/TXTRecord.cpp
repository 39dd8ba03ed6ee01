/*
 * Builds the length-prefixed bytes of a TXT record and looks keys up in them by walking the
 * entries from the front. Nothing is parsed ahead of time, so a value handed out is a view into
 * the record's own bytes and lives no longer than they do.
 */
#include "platform/dnssd/TXTRecord.h"

#include <algorithm>

namespace tovrin::platform::dnssd {

namespace {

bool equalIgnoringASCIICase(std::string_view left, std::string_view right)
{
    return std::ranges::equal(left, right, [](unsigned char a, unsigned char b) {
        auto lower = [](unsigned char c) { return c >= 'A' && c <= 'Z' ? c + 32 : c; };
        return lower(a) == lower(b);
    });
}

}

TXTRecord TXTRecord::fromEntries(const std::vector<std::string>& entries)
{
    std::string bytes;
    for (const auto& entry : entries) {
        // The length prefix is one byte, hence the limit; "id=abc" becomes the byte 6 and then its
        // six characters.
        if (entry.empty() || entry.size() > 255)
            continue;
        bytes.push_back(char(entry.size()));
        bytes += entry;
    }
    return TXTRecord(std::move(bytes));
}

std::optional<std::string_view> TXTRecord::value(std::string_view key) const
{
    std::string_view rest(bytes_);
    while (!rest.empty()) {
        // Without the unsigned cast, lengths from 128 up could turn negative and then into huge
        // sizes.
        std::size_t length = static_cast<unsigned char>(rest.front());
        rest.remove_prefix(1);
        // A length that runs past the end means a damaged record: nothing after it can be trusted.
        if (length > rest.size())
            return std::nullopt;
        std::string_view entry = rest.substr(0, length);
        rest.remove_prefix(length);
        auto equals = entry.find('=');
        // With no "=" the position is npos, so the whole entry is compared as the key.
        if (!equalIgnoringASCIICase(entry.substr(0, equals), key))
            continue;
        if (equals == std::string_view::npos)
            return std::nullopt;
        return entry.substr(equals + 1);
    }
    return std::nullopt;
}

}
