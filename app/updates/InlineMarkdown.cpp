#include "app/updates/InlineMarkdown.h"

#include "app/updates/WebAddress.h"

#include <algorithm>
#include <array>
#include <cctype>
#include <cstdint>
#include <limits>
#include <unordered_map>
#include <vector>

namespace tovrin::updates {

namespace {

// Notes come from a feed that nobody signs, up to a mebibyte on one line, and are converted on
// the interface's thread: every question the conversion asks of the rest of the line (where a
// code span, a bracket, a parenthesis or an emphasis closes) is answered from tables made in one
// pass over the line, and nested links and emphasis are kept on a stack of their own rather than
// the thread's.

using Position = std::uint32_t;
constexpr Position none = std::numeric_limits<Position>::max();

bool isSpace(char character)
{
    return character == ' ' || character == '\t' || character == '\n' || character == '\r' || character == '\f' ||
           character == '\v';
}

bool isPunctuation(char character)
{
    return std::ispunct(static_cast<unsigned char>(character)) != 0;
}

bool isWordCharacter(char character)
{
    return std::isalnum(static_cast<unsigned char>(character)) != 0 || static_cast<unsigned char>(character) >= 0x80;
}

// A character that a link's destination may not hold.
bool isOutsideDestination(char character)
{
    return character == ' ' || character == '\t' || character == '<' || character == '>';
}

// The destination as the value of a StyledText attribute, which is taken as written up to the
// next quote of either kind: "&" stays as it is, so the link opens the address the notes gave.
std::string attributeValue(std::string_view destination)
{
    std::string value;
    value.reserve(destination.size());
    for (const char character : destination) {
        if (character == '"')
            value += "%22";
        else if (character == '\'')
            value += "%27";
        else
            value += character;
    }
    return value;
}

// The emphasis delimiters: "*", "**", "_", "__".
std::size_t delimiterKind(char character, bool strong)
{
    return (character == '_' ? 2 : 0) + (strong ? 1 : 0);
}

// The first of the sorted `positions` at or after `from`.
Position firstFrom(const std::vector<Position>& positions, std::size_t from)
{
    const auto found = std::lower_bound(positions.begin(), positions.end(), Position(from));
    return found == positions.end() ? none : *found;
}

// The line cut into what the converter reads as one piece: an escape ("\" and a punctuation
// character), a code span or an unclosed run of backticks, or any other single character.
class LineTables {
public:
    explicit LineTables(std::string_view line) : line_(line)
    {
        pieceStarts_.assign(line.size(), 0);
        partner_.assign(line.size() + 1, none);
        markPieces();
        for (std::size_t index = 0; index < line.size(); ++index) {
            const char character = line[index];
            // A destination is taken as written, so what a code span or an escape in it holds
            // counts as much as any other character.
            if (isOutsideDestination(character))
                outsideDestination_.push_back(Position(index));
            if (!startsPiece(index))
                continue;
            if (character == '*' || character == '_')
                for (const bool strong : {false, true})
                    if (closesEmphasis(index, character, strong))
                        closers_[delimiterKind(character, strong)].push_back(Position(index));
        }
        pairBrackets();
    }

    bool startsPiece(std::size_t index) const { return pieceStarts_[index] != 0; }
    // Where the code span opened at `index` ends, the "]" of the "[" or the ")" of the "(" at it.
    Position partner(std::size_t index) const { return partner_[index]; }
    // Whether [from, to) holds a character a destination may not hold.
    bool holdsOutsideDestination(std::size_t from, std::size_t to) const
    {
        return firstFrom(outsideDestination_, from) < to;
    }
    // The first closer of the emphasis delimiter `kind` at or after `from`.
    Position closer(std::size_t kind, std::size_t from) const { return firstFrom(closers_[kind], from); }

    std::size_t runEnd(std::size_t from, char character, std::size_t limit) const
    {
        while (from < limit && line_[from] == character)
            ++from;
        return from;
    }

private:
    void markPieces()
    {
        // The start of every run of backticks, by its length, to find where a code span closes:
        // the next run of as many backticks, whatever it holds in between.
        std::unordered_map<std::size_t, std::vector<Position>> runsByLength;
        for (std::size_t index = line_.find('`'); index < line_.size(); index = line_.find('`', index)) {
            const std::size_t end = runEnd(index, '`', line_.size());
            runsByLength[end - index].push_back(Position(index));
            index = end;
        }
        for (std::size_t index = 0; index < line_.size();) {
            pieceStarts_[index] = 1;
            if (line_[index] == '\\' && index + 1 < line_.size() && isPunctuation(line_[index + 1])) {
                index += 2;
            } else if (line_[index] == '`') {
                const std::size_t open = runEnd(index, '`', line_.size());
                const Position close = firstFrom(runsByLength[open - index], open);
                if (close == none) {
                    index = open;
                    continue;
                }
                partner_[index] = Position(close + (open - index));
                index = partner_[index];
            } else {
                ++index;
            }
        }
    }

    void pairBrackets()
    {
        std::vector<Position> brackets;
        std::vector<Position> parentheses;
        const auto pair = [&](std::vector<Position>& open, std::size_t close) {
            if (!open.empty()) {
                partner_[open.back()] = Position(close);
                open.pop_back();
            }
        };
        for (std::size_t index = line_.find_first_of("[]()"); index < line_.size();
             index = line_.find_first_of("[]()", index + 1)) {
            if (!startsPiece(index))
                continue;
            switch (line_[index]) {
            case '[': brackets.push_back(Position(index)); break;
            case ']': pair(brackets, index); break;
            case '(': parentheses.push_back(Position(index)); break;
            default: pair(parentheses, index); break;
            }
        }
    }

    bool closesEmphasis(std::size_t index, char character, bool strong) const
    {
        const std::size_t length = strong ? 2 : 1;
        if (index == 0 || isSpace(line_[index - 1]) || index + length > line_.size() ||
            (strong && line_[index + 1] != character))
            return false;
        return character == '*' || index + length == line_.size() || !isWordCharacter(line_[index + length]);
    }

    std::string_view line_;
    std::vector<std::uint8_t> pieceStarts_;
    std::vector<Position> partner_;
    std::vector<Position> outsideDestination_;
    std::array<std::vector<Position>, 4> closers_;
};

void appendEscaped(std::string& to, std::string_view text)
{
    for (std::size_t special = text.find_first_of("&<>\""); special != std::string_view::npos;
         special = text.find_first_of("&<>\"")) {
        to += text.substr(0, special);
        switch (text[special]) {
        case '&': to += "&amp;"; break;
        case '<': to += "&lt;"; break;
        case '>': to += "&gt;"; break;
        default: to += "&quot;"; break;
        }
        text.remove_prefix(special + 1);
    }
    to += text;
}

// A link's text or an emphasis being converted: where its content ends, what closes it, and
// where the line goes on after it.
struct Open {
    std::size_t end;
    std::string_view closing;
    std::size_t resume;
};

}

std::string escapedStyledText(std::string_view text)
{
    std::string escaped;
    escaped.reserve(text.size());
    appendEscaped(escaped, text);
    return escaped;
}

std::string styledTextOfInlineMarkdown(std::string_view line)
{
    if (line.size() >= none)
        return escapedStyledText(line);
    const LineTables tables(line);
    std::string styled;
    styled.reserve(line.size());
    std::vector<Open> open;
    std::size_t plainStart = 0;
    const auto flush = [&](std::size_t until) { appendEscaped(styled, line.substr(plainStart, until - plainStart)); };
    for (std::size_t index = 0;;) {
        const std::size_t limit = open.empty() ? line.size() : open.back().end;
        if (index >= limit) {
            flush(limit);
            if (open.empty())
                break;
            styled += open.back().closing;
            plainStart = index = open.back().resume;
            open.pop_back();
            continue;
        }
        const char character = line[index];
        if (character == '\\' && index + 1 < limit && isPunctuation(line[index + 1])) {
            flush(index);
            appendEscaped(styled, line.substr(index + 1, 1));
            plainStart = index += 2;
        } else if (character == '`') {
            const std::size_t openEnd = tables.runEnd(index, '`', limit);
            const Position end = tables.partner(index);
            if (end == none || end > limit) {
                index = openEnd;
                continue;
            }
            const std::size_t length = openEnd - index;
            std::string_view code = line.substr(openEnd, end - length - openEnd);
            if (code.size() >= 2 && code.front() == ' ' && code.back() == ' ' &&
                code.find_first_not_of(" \t\n\r\f\v") != std::string_view::npos)
                code = code.substr(1, code.size() - 2);
            flush(index);
            styled += "<code>";
            appendEscaped(styled, code);
            styled += "</code>";
            plainStart = index = end;
        } else if (character == '[') {
            const Position textEnd = tables.partner(index);
            const Position destinationOpen = textEnd == none ? none : textEnd + 1;
            const Position destinationClose =
                destinationOpen < limit && line[destinationOpen] == '(' ? tables.partner(destinationOpen) : none;
            if (destinationClose == none || destinationClose >= limit) {
                ++index;
                continue;
            }
            std::size_t from = destinationOpen + 1;
            std::size_t to = destinationClose;
            if (to - from >= 2 && line[from] == '<' && line[to - 1] == '>') {
                ++from;
                --to;
            }
            if (tables.holdsOutsideDestination(from, to)) {
                ++index;
                continue;
            }
            flush(index);
            const std::string_view destination = line.substr(from, to - from);
            const bool link = isWebAddress(destination);
            if (link)
                styled += "<a href=\"" + attributeValue(destination) + "\">";
            open.push_back({.end = textEnd, .closing = link ? "</a>" : "", .resume = destinationClose + 1u});
            plainStart = index = index + 1;
        } else if (character == '*' || character == '_') {
            const bool strong = index + 1 < limit && line[index + 1] == character;
            const std::size_t contentStart = index + (strong ? 2 : 1);
            const bool canOpen = contentStart < limit && !isSpace(line[contentStart]) &&
                                 (character == '*' || index == 0 || !isWordCharacter(line[index - 1]));
            const Position close = canOpen ? tables.closer(delimiterKind(character, strong), contentStart + 1) : none;
            if (close == none || close + (contentStart - index) > limit) {
                index = tables.runEnd(index, character, limit);
                continue;
            }
            flush(index);
            styled += strong ? "<b>" : "<i>";
            open.push_back({.end = close, .closing = strong ? "</b>" : "</i>", .resume = close + (contentStart - index)});
            plainStart = index = contentStart;
        } else {
            ++index;
        }
    }
    return styled;
}

}
