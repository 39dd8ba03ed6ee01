#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace tovrin::platform::dnssd {

// A TXT record in its wire form: a sequence of length-prefixed "key=value" strings, whose
// values are bytes in no particular encoding.
class TXTRecord {
public:
    TXTRecord() = default;
    explicit TXTRecord(std::string bytes) : bytes_(std::move(bytes)) {}

    // Builds the wire form from entries such as "id=abc" or "flag"; an entry longer than 255
    // bytes cannot be encoded and is left out.
    static TXTRecord fromEntries(const std::vector<std::string>& entries);

    // The value bytes of `key` (compared without ASCII case, first entry wins); nothing when
    // the key is missing or has no "="; an empty view for "key=".
    std::optional<std::string_view> value(std::string_view key) const;

    const std::string& bytes() const { return bytes_; }

private:
    std::string bytes_;
};

}
