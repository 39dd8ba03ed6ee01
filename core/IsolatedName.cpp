#include "core/IsolatedName.h"

#include "core/LossyUTF8.h"

#include <utility>

namespace tovrin {

namespace {

constexpr std::string_view firstStrongIsolate = "\u2068";
constexpr std::string_view popDirectionalIsolate = "\u2069";

// The code point that starts valid UTF-8 `text` at `at`, and how many bytes it takes.
std::pair<char32_t, std::size_t> codePointAt(std::string_view text, std::size_t at)
{
    const auto lead = static_cast<unsigned char>(text[at]);
    const std::size_t length = lead < 0x80 ? 1 : lead < 0xE0 ? 2 : lead < 0xF0 ? 3 : 4;
    char32_t value = length == 1 ? lead : lead & (0x7F >> length);
    for (std::size_t next = 1; next < length; ++next)
        value = (value << 6) | (static_cast<unsigned char>(text[at + next]) & 0x3F);
    return {value, length};
}

// C0 and C1 controls (NUL, tab, line feed, escape …) and the line and paragraph separators: each
// would cut the sentence or break it onto another line.
bool breaksTheSentence(char32_t character)
{
    return character < 0x20 || (character >= 0x7F && character < 0xA0) || character == U'\u2028'
           || character == U'\u2029';
}

bool opensAnIsolate(char32_t character)
{
    return character >= U'\u2066' && character <= U'\u2068';
}

}

std::string foldedName(std::string_view name)
{
    const auto text = lossyUTF8(name);
    std::string folded;
    // What lies between the last character kept and the next: spaces, and whether a break is
    // among them.
    std::size_t spaces = 0;
    bool broken = false;
    for (std::size_t at = 0; at < text.size();) {
        const auto [character, length] = codePointAt(text, at);
        if (breaksTheSentence(character)) {
            broken = true;
        } else if (character == U' ') {
            ++spaces;
        } else {
            if (broken)
                folded.append(folded.empty() ? 0 : 1, ' ');
            else
                folded.append(spaces, ' ');
            spaces = 0;
            broken = false;
            folded += text.substr(at, length);
        }
        at += length;
    }
    if (!broken)
        folded.append(spaces, ' ');
    return folded;
}

std::string isolatedName(std::string_view name)
{
    const auto text = foldedName(name);
    std::string isolated(firstStrongIsolate);
    // The name's own isolates are closed within it: a stray U+2069 would end ours early and let
    // the rest of the name reach the sentence, an unclosed one would take the sentence in.
    std::size_t openIsolates = 0;
    for (std::size_t at = 0; at < text.size();) {
        const auto [character, length] = codePointAt(text, at);
        const bool strayClose = character == U'\u2069' && openIsolates == 0;
        if (opensAnIsolate(character))
            ++openIsolates;
        else if (character == U'\u2069' && !strayClose)
            --openIsolates;
        if (!strayClose)
            isolated += text.substr(at, length);
        at += length;
    }
    for (; openIsolates > 0; --openIsolates)
        isolated += popDirectionalIsolate;
    isolated += popDirectionalIsolate;
    return isolated;
}

}
