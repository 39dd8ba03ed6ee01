/*
 * Walks the bytes once, taking each sequence's length from its lead byte and checking the bytes
 * after it, then copies the sequence whole or writes one replacement for it.
 */
#include "core/LossyUTF8.h"

namespace tovrin {

namespace {

constexpr std::string_view replacementCharacter = "\xEF\xBF\xBD";

struct Range {
    unsigned char low;
    unsigned char high;
};

// The range the second byte must fall into after a given lead byte (later bytes are always
// 0x80-0xBF); it excludes overlong forms, surrogates and code points above U+10FFFF.
Range secondByteRange(unsigned char lead)
{
    switch (lead) {
    case 0xE0:
        return {0xA0, 0xBF};
    case 0xED:
        return {0x80, 0x9F};
    case 0xF0:
        return {0x90, 0xBF};
    case 0xF4:
        return {0x80, 0x8F};
    default:
        return {0x80, 0xBF};
    }
}

// Zero marks a byte that cannot start a sequence: a continuation byte, 0xC0 or 0xC1 (overlong
// forms only), or 0xF5 and above.
std::size_t sequenceLength(unsigned char lead)
{
    if (lead < 0x80)
        return 1;
    if (lead >= 0xC2 && lead <= 0xDF)
        return 2;
    if (lead >= 0xE0 && lead <= 0xEF)
        return 3;
    if (lead >= 0xF0 && lead <= 0xF4)
        return 4;
    return 0;
}

}

std::string lossyUTF8(std::string_view bytes)
{
    std::string text;
    text.reserve(bytes.size());
    std::size_t at = 0;
    while (at < bytes.size()) {
        auto lead = static_cast<unsigned char>(bytes[at]);
        std::size_t length = sequenceLength(lead);
        if (length == 0) {
            text += replacementCharacter;
            ++at;
            continue;
        }
        std::size_t valid = 1;
        // Input that ends mid-sequence leaves `valid` short of `length`, as a bad byte does.
        while (valid < length && at + valid < bytes.size()) {
            auto next = static_cast<unsigned char>(bytes[at + valid]);
            Range range = valid == 1 ? secondByteRange(lead) : Range{0x80, 0xBF};
            if (next < range.low || next > range.high)
                break;
            ++valid;
        }
        if (valid == length)
            text += bytes.substr(at, length);
        else
            text += replacementCharacter;
        // Skips only the bytes that fitted, at least the lead, so the offending byte is read again
        // as a lead: E2 82 41 gives one U+FFFD, then "A".
        at += valid;
    }
    return text;
}

}
