#include "app/interface/accessibility/TextBoundaries.h"

#include <QTextBoundaryFinder>

#include <optional>
#include <vector>

namespace tovrin::interface {

namespace {

constexpr TextRun outside{-1, -1};

// Runs that cover `text` from its start to its end, each boundary found once: the search only
// moves forward, so it ends after at most one step per character.
std::vector<TextRun> runsBetween(const QString& text, QTextBoundaryFinder::BoundaryType type)
{
    std::vector<TextRun> runs;
    QTextBoundaryFinder finder(type, text);
    finder.toStart();
    int start = 0;
    for (auto next = finder.toNextBoundary(); next > start; next = finder.toNextBoundary()) {
        runs.push_back({start, int(next)});
        start = int(next);
    }
    if (start < text.size())
        runs.push_back({start, int(text.size())});
    return runs;
}

// Lines and paragraphs end after each line break; a field shows one line unless it holds one.
std::vector<TextRun> linesOf(const QString& text)
{
    std::vector<TextRun> runs;
    int start = 0;
    for (int index = 0; index < text.size(); ++index)
        if (text[index] == QLatin1Char('\n')) {
            runs.push_back({start, index + 1});
            start = index + 1;
        }
    if (start < text.size())
        runs.push_back({start, int(text.size())});
    return runs;
}

std::vector<TextRun> runsOf(const QString& text, QAccessible::TextBoundaryType boundary)
{
    switch (boundary) {
    case QAccessible::CharBoundary:
        return runsBetween(text, QTextBoundaryFinder::Grapheme);
    case QAccessible::WordBoundary:
        return runsBetween(text, QTextBoundaryFinder::Word);
    case QAccessible::SentenceBoundary:
        return runsBetween(text, QTextBoundaryFinder::Sentence);
    case QAccessible::LineBoundary:
    case QAccessible::ParagraphBoundary:
        return linesOf(text);
    case QAccessible::NoBoundary:
        break;
    }
    if (text.isEmpty())
        return {};
    return {{0, int(text.size())}};
}

// The index of the run that holds `offset`; past the last character, the last run, except for
// characters: there is no character at the end.
std::optional<std::size_t> runIndexAt(const std::vector<TextRun>& runs, int offset, QAccessible::TextBoundaryType boundary)
{
    for (std::size_t index = 0; index < runs.size(); ++index)
        if (offset >= runs[index].start && offset < runs[index].end)
            return index;
    if (runs.empty() || boundary == QAccessible::CharBoundary)
        return std::nullopt;
    return runs.size() - 1;
}

bool inside(const QString& text, int offset) { return offset >= 0 && offset <= text.size(); }

}

TextRun textRunAt(const QString& text, int offset, QAccessible::TextBoundaryType boundary)
{
    if (!inside(text, offset))
        return outside;
    const auto runs = runsOf(text, boundary);
    const auto index = runIndexAt(runs, offset, boundary);
    return index ? runs[*index] : TextRun{offset, offset};
}

TextRun textRunBefore(const QString& text, int offset, QAccessible::TextBoundaryType boundary)
{
    if (!inside(text, offset))
        return outside;
    const auto runs = runsOf(text, boundary);
    // At the end of the text, the character before it is the last one.
    const auto index = runIndexAt(runs, offset, boundary).value_or(runs.size());
    return index > 0 ? runs[index - 1] : TextRun{0, 0};
}

TextRun textRunAfter(const QString& text, int offset, QAccessible::TextBoundaryType boundary)
{
    if (!inside(text, offset))
        return outside;
    const auto runs = runsOf(text, boundary);
    const auto index = runIndexAt(runs, offset, boundary);
    const auto size = int(text.size());
    return index && *index + 1 < runs.size() ? runs[*index + 1] : TextRun{size, size};
}

}
