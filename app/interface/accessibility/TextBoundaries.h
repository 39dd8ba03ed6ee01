#pragma once

#include <QAccessible>
#include <QString>

#include <ostream>

namespace tovrin::interface {

// A run of a text, [start, end). An empty run where there is nothing to give.
struct TextRun {
    int start = 0;
    int end = 0;
    friend bool operator==(const TextRun&, const TextRun&) = default;
    friend std::ostream& operator<<(std::ostream& out, const TextRun& run)
    {
        return out << '[' << run.start << ", " << run.end << ')';
    }
};

// The character, word, sentence, line or paragraph of `text` at `offset`, the one before it and
// the one after it, as assistive technology asks for them. Every offset is answered at once: one
// past the end gives the last run (the last word, or nothing for a character), an offset outside
// the text gives the empty run (-1, -1).
TextRun textRunAt(const QString& text, int offset, QAccessible::TextBoundaryType boundary);
TextRun textRunBefore(const QString& text, int offset, QAccessible::TextBoundaryType boundary);
TextRun textRunAfter(const QString& text, int offset, QAccessible::TextBoundaryType boundary);

}
