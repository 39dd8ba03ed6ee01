#include "core/IsolatedName.h"

#include "core/LossyUTF8.h"

#include <algorithm>
#include <array>
#include <iterator>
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

// Control characters (NUL, tab, line feed, escape, the C1 controls …) and the line and paragraph
// separators: each would cut the sentence or break it onto another line.
bool breaksTheSentence(char32_t character)
{
    return character < 0x20 || (character >= 0x7F && character < 0xA0) || character == U'\u2028'
           || character == U'\u2029';
}

// Unicode's format characters (general category Cf, as of Unicode 15), first and last of each run.
constexpr std::array<std::pair<char32_t, char32_t>, 21> formatCharacters{{
    {0x00AD, 0x00AD},   {0x0600, 0x0605},   {0x061C, 0x061C},   {0x06DD, 0x06DD},   {0x070F, 0x070F},
    {0x0890, 0x0891},   {0x08E2, 0x08E2},   {0x180E, 0x180E},   {0x200B, 0x200F},   {0x202A, 0x202E},
    {0x2060, 0x2064},   {0x2066, 0x206F},   {0xFEFF, 0xFEFF},   {0xFFF9, 0xFFFB},   {0x110BD, 0x110BD},
    {0x110CD, 0x110CD}, {0x13430, 0x1343F}, {0x1BCA0, 0x1BCA3}, {0x1D173, 0x1D17A}, {0xE0001, 0xE0001},
    {0xE0020, 0xE007F},
}};

// Format characters draw nothing of their own, yet reorder, hide or join what is drawn around
// them (direction overrides and marks, isolates, zero-width spaces and joiners, the byte-order
// mark, soft hyphens …), and a screen reader may spell them out.
bool isInvisibleFormat(char32_t character)
{
    const auto run = std::ranges::upper_bound(formatCharacters, character, {}, &std::pair<char32_t, char32_t>::first);
    return run != formatCharacters.begin() && character <= std::prev(run)->second;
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
        if (isInvisibleFormat(character)) {
            // As if it were not there.
        } else if (breaksTheSentence(character)) {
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
    // The folded name holds no isolate of its own that could end ours early or take the sentence in.
    return std::string(firstStrongIsolate) + foldedName(name) + std::string(popDirectionalIsolate);
}

}
