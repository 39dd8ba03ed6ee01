/*
 * Decodes each four characters into three bytes and refuses the whole text at the first bad
 * character; empty text gives empty bytes.
 */
#include "core/Base64.h"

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

}

std::optional<std::vector<std::uint8_t>> decodeStrictBase64(std::string_view text)
{
    if (text.size() % 4 != 0)
        return std::nullopt;
    std::size_t padding = 0;
    // At most two closing '=' count as padding; any other reaches sextet() and is refused, as in
    // "A===".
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
    // Padded places were filled with zero bits, so their bytes are cut: "TQ==" decodes to 4D 00 00
    // and keeps only 4D.
    bytes.resize(bytes.size() - padding);
    return bytes;
}

}
