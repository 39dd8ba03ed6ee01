/*
 * Splits an update item's description into rows of styled text, after checking that its format is
 * known and that something is left once the white space around it is gone.
 */
#include "app/updates/ReleaseNotes.h"

#include "app/updates/InlineMarkdown.h"
#include "platform/updates/UpdateItem.h"

namespace tovrin::updates {

namespace {

bool isSpace(char character)
{
    return character == ' ' || character == '\t' || character == '\n' || character == '\r' || character == '\f' ||
           character == '\v';
}

std::string_view trimmed(std::string_view text)
{
    while (!text.empty() && isSpace(text.front()))
        text.remove_prefix(1);
    while (!text.empty() && isSpace(text.back()))
        text.remove_suffix(1);
    return text;
}

}

std::optional<ReleaseNotes> releaseNotes(const platform::updates::UpdateItem& item)
{
    if (!item.description || !item.descriptionFormat)
        return std::nullopt;
    // A view into the item's own string, not a copy. Trimming before the split drops blank rows at
    // both ends; those between lines stay.
    const std::string_view text = trimmed(*item.description);
    if (text.empty())
        return std::nullopt;
    const bool markdown = *item.descriptionFormat == "markdown";
    if (!markdown && *item.descriptionFormat != "plain-text")
        return std::nullopt;
    ReleaseNotes notes;
    // "a\n\nb" gives three paragraphs, the middle one empty. The last line ends at text.size(), so
    // start moves past it and the loop stops.
    for (std::size_t start = 0; start <= text.size();) {
        std::size_t end = text.find('\n', start);
        if (end == std::string_view::npos)
            end = text.size();
        std::string_view line = text.substr(start, end - start);
        if (line.ends_with('\r'))
            line.remove_suffix(1);
        ReleaseNotesParagraph paragraph;
        if (line.starts_with("- ") || line.starts_with("• ")) {
            paragraph.bullet = true;
            // Cutting after the first space fits both markers, though they differ in length in
            // bytes.
            line.remove_prefix(line.find(' ') + 1);
        }
        paragraph.styledText = markdown ? styledTextOfInlineMarkdown(line) : escapedStyledText(line);
        notes.push_back(std::move(paragraph));
        start = end + 1;
    }
    return notes;
}

}
