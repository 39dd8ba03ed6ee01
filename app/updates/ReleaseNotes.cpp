#include "app/updates/ReleaseNotes.h"

#include "app/updates/WebAddress.h"
#include "platform/updates/UpdateItem.h"

#include <cctype>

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

bool isPunctuation(char character)
{
    return std::ispunct(static_cast<unsigned char>(character)) != 0;
}

bool isWordCharacter(char character)
{
    return std::isalnum(static_cast<unsigned char>(character)) != 0 || static_cast<unsigned char>(character) >= 0x80;
}

// The end of the run of backticks at `from`.
std::size_t runEnd(std::string_view line, std::size_t from, char character)
{
    while (from < line.size() && line[from] == character)
        ++from;
    return from;
}

// Where the code span opened at `from` closes: the next run of as many backticks.
std::size_t codeSpanClose(std::string_view line, std::size_t from, std::size_t length)
{
    for (std::size_t index = from; index < line.size();) {
        if (line[index] != '`') {
            ++index;
            continue;
        }
        const std::size_t end = runEnd(line, index, '`');
        if (end - index == length)
            return index;
        index = end;
    }
    return std::string_view::npos;
}

// The next `delimiter` at or after `from` that can close emphasis, passing over escapes and
// code spans the way the converter reads them.
std::size_t emphasisClose(std::string_view line, std::size_t from, std::string_view delimiter)
{
    for (std::size_t index = from; index < line.size();) {
        if (line[index] == '\\' && index + 1 < line.size()) {
            index += 2;
        } else if (line[index] == '`') {
            const std::size_t end = runEnd(line, index, '`');
            const std::size_t close = codeSpanClose(line, end, end - index);
            index = close == std::string_view::npos ? end : close + (end - index);
        } else if (line.substr(index, delimiter.size()) == delimiter && index > from && !isSpace(line[index - 1]) &&
                   (delimiter[0] != '_' || index + delimiter.size() >= line.size() ||
                    !isWordCharacter(line[index + delimiter.size()]))) {
            return index;
        } else {
            ++index;
        }
    }
    return std::string_view::npos;
}

// The link at `from` ("[text](destination)"): the end of its text, of its destination, and the
// position after it.
struct Link {
    std::size_t textEnd = 0;
    std::string_view destination;
    std::size_t end = 0;
};

// The ")" that closes a destination starting at `from`; parentheses inside it pair up.
std::size_t destinationEnd(std::string_view line, std::size_t from)
{
    int depth = 0;
    for (std::size_t index = from; index < line.size(); ++index) {
        if (line[index] == '(')
            ++depth;
        else if (line[index] == ')' && depth-- == 0)
            return index;
    }
    return std::string_view::npos;
}

std::optional<Link> linkAt(std::string_view line, std::size_t from)
{
    int depth = 0;
    for (std::size_t index = from; index < line.size(); ++index) {
        if (line[index] == '\\') {
            ++index;
        } else if (line[index] == '[') {
            ++depth;
        } else if (line[index] == ']' && --depth == 0) {
            if (index + 1 >= line.size() || line[index + 1] != '(')
                return std::nullopt;
            const std::size_t close = destinationEnd(line, index + 2);
            if (close == std::string_view::npos)
                return std::nullopt;
            std::string_view destination = line.substr(index + 2, close - index - 2);
            if (destination.size() >= 2 && destination.front() == '<' && destination.back() == '>')
                destination = destination.substr(1, destination.size() - 2);
            if (destination.find_first_of(" \t<>") != std::string_view::npos)
                return std::nullopt;
            return Link{.textEnd = index, .destination = destination, .end = close + 1};
        }
    }
    return std::nullopt;
}

}

std::string escapedStyledText(std::string_view text)
{
    std::string escaped;
    escaped.reserve(text.size());
    for (const char character : text) {
        switch (character) {
        case '&': escaped += "&amp;"; break;
        case '<': escaped += "&lt;"; break;
        case '>': escaped += "&gt;"; break;
        case '"': escaped += "&quot;"; break;
        default: escaped += character;
        }
    }
    return escaped;
}

std::string styledTextOfInlineMarkdown(std::string_view line)
{
    std::string styled;
    std::size_t plainStart = 0;
    const auto flush = [&](std::size_t until) {
        styled += escapedStyledText(line.substr(plainStart, until - plainStart));
    };
    for (std::size_t index = 0; index < line.size();) {
        const char character = line[index];
        if (character == '\\' && index + 1 < line.size() && isPunctuation(line[index + 1])) {
            flush(index);
            styled += escapedStyledText(line.substr(index + 1, 1));
            plainStart = index += 2;
        } else if (character == '`') {
            const std::size_t open = runEnd(line, index, '`');
            const std::size_t close = codeSpanClose(line, open, open - index);
            if (close == std::string_view::npos) {
                index = open;
                continue;
            }
            std::string_view code = line.substr(open, close - open);
            if (code.size() >= 2 && code.front() == ' ' && code.back() == ' ' && trimmed(code) != "")
                code = code.substr(1, code.size() - 2);
            flush(index);
            styled += "<code>" + escapedStyledText(code) + "</code>";
            plainStart = index = close + (open - index);
        } else if (character == '[') {
            const auto link = linkAt(line, index);
            if (!link) {
                ++index;
                continue;
            }
            flush(index);
            const std::string text = styledTextOfInlineMarkdown(line.substr(index + 1, link->textEnd - index - 1));
            if (isWebAddress(link->destination))
                styled += "<a href=\"" + escapedStyledText(link->destination) + "\">" + text + "</a>";
            else
                styled += text;
            plainStart = index = link->end;
        } else if (character == '*' || character == '_') {
            const bool strong = index + 1 < line.size() && line[index + 1] == character;
            const std::string_view delimiter = line.substr(index, strong ? 2 : 1);
            const std::size_t contentStart = index + delimiter.size();
            const bool canOpen = contentStart < line.size() && !isSpace(line[contentStart]) &&
                                 (character == '*' || index == 0 || !isWordCharacter(line[index - 1]));
            const std::size_t close = canOpen ? emphasisClose(line, contentStart, delimiter) : std::string_view::npos;
            if (close == std::string_view::npos) {
                index = runEnd(line, index, character);
                continue;
            }
            flush(index);
            const char* tag = strong ? "b" : "i";
            styled += std::string("<") + tag + ">" + styledTextOfInlineMarkdown(line.substr(contentStart, close - contentStart)) +
                      "</" + tag + ">";
            plainStart = index = close + delimiter.size();
        } else {
            ++index;
        }
    }
    flush(line.size());
    return styled;
}

std::optional<ReleaseNotes> releaseNotes(const platform::updates::UpdateItem& item)
{
    if (!item.description || !item.descriptionFormat)
        return std::nullopt;
    const std::string_view text = trimmed(*item.description);
    if (text.empty())
        return std::nullopt;
    const bool markdown = *item.descriptionFormat == "markdown";
    if (!markdown && *item.descriptionFormat != "plain-text")
        return std::nullopt;
    ReleaseNotes notes;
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
            line.remove_prefix(line.find(' ') + 1);
        }
        paragraph.styledText = markdown ? styledTextOfInlineMarkdown(line) : escapedStyledText(line);
        notes.push_back(std::move(paragraph));
        start = end + 1;
    }
    return notes;
}

}
