/*
 * Lowers text by Unicode rules in three ICU steps: UTF-8 to UTF-16, lower-casing, and back to
 * UTF-8. Each step runs through converted(), which sizes the buffer, and a failure in one of them
 * falls back to lowering the ASCII letters of the original text.
 */
#include "kit/devices/UnicodeCase.h"

#include "core/AsciiCase.h"

#include <unicode/ustring.h>

#include <algorithm>
#include <cstdint>
#include <limits>
#include <optional>

namespace tovrin {

namespace {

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
    // On overflow ICU returns the length it needs, so the second run fits. "İ" takes two UTF-8
    // bytes but lowers to "i" and a combining dot, three bytes, which overflows the first guess.
    if (status == U_BUFFER_OVERFLOW_ERROR) {
        result.resize(std::size_t(length));
        status = U_ZERO_ERROR;
        length = conversion(result.data(), length, status);
    }
    // A result that fills the buffer exactly leaves only a "not terminated" warning, which
    // U_FAILURE does not count; the string carries its own length.
    if (U_FAILURE(status))
        return std::nullopt;
    result.resize(std::size_t(length));
    return result;
}

}

// ICU takes 32-bit lengths, so text too long for one is lowered as ASCII too.
std::string unicodeLowercased(std::string_view text)
{
    // Host names are nearly always ASCII, which needs no conversion.
    if (isAscii(text) || text.size() > std::size_t(std::numeric_limits<std::int32_t>::max()))
        return asciiLowercased(text);
    // UTF-16 never needs more units than the UTF-8 text has bytes, so this first guess suffices.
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
