/*
 * Folds A to Z only, byte by byte through one helper, so lowercasing and comparing agree and the
 * bytes of UTF-8 letters pass unchanged.
 */
#include "core/AsciiCase.h"

#include <algorithm>

namespace tovrin {

namespace {

char asciiLowercased(char character)
{
    return character >= 'A' && character <= 'Z' ? char(character - 'A' + 'a') : character;
}

}

std::string asciiLowercased(std::string_view text)
{
    std::string lowered(text);
    std::ranges::transform(lowered, lowered.begin(), [](char character) { return asciiLowercased(character); });
    return lowered;
}

bool equalsIgnoringAsciiCase(std::string_view left, std::string_view right)
{
    // Texts of different lengths are unequal, and no lowered copy is made.
    return std::ranges::equal(left, right, [](char a, char b) { return asciiLowercased(a) == asciiLowercased(b); });
}

}
