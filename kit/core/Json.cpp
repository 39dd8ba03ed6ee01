/*
 * Parses JSON text into an optional value, measuring its nesting before the recursive parser sees
 * it. Text that is too deep or malformed gives nullopt, without telling which.
 */
#include "kit/core/Json.h"

namespace tovrin::json {

namespace {

// nlohmann's parser recurses once per nesting level, so outside input is measured first.
bool nestsWithin(std::string_view text, int maximumDepth)
{
    int depth = 0;
    // Brackets inside strings do not nest: ["[["] has depth 1. The escape flag keeps \" from
    // ending a string early.
    bool inString = false;
    bool escaped = false;
    for (char character : text) {
        if (inString) {
            if (escaped)
                escaped = false;
            else if (character == '\\')
                escaped = true;
            else if (character == '"')
                inString = false;
            continue;
        }
        switch (character) {
        case '"': inString = true; break;
        case '[':
        case '{':
            // With a maximum of 2, [[1]] passes and [[[1]]] stops at the third bracket.
            if (++depth > maximumDepth)
                return false;
            break;
        case ']':
        // Depth may go below zero on a stray closer; the parser then rejects the text.
        case '}': --depth; break;
        default: break;
        }
    }
    return true;
}

}

std::optional<Json> parse(std::string_view text, int maximumDepth)
{
    if (!nestsWithin(text, maximumDepth))
        return std::nullopt;
    // The final false turns exceptions off, so a syntax error comes back as a discarded value.
    Json parsed = Json::parse(text.begin(), text.end(), nullptr, false);
    if (parsed.is_discarded())
        return std::nullopt;
    return parsed;
}

namespace detail {

void wrongType(std::string_view expected)
{
    throw DecodingError("expected " + std::string(expected));
}

}

}
