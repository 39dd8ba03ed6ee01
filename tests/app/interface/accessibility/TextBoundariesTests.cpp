/*
 * Checks three functions that cut a text into runs by character, word, sentence, line or paragraph
 * and give the run at, before or after an offset. An empty run at the text's edge means that
 * nothing stands on that side, while {-1, -1} answers an offset outside the text. The offset just
 * past the last character still counts as inside.
 */
#include "app/interface/accessibility/TextBoundaries.h"

#include <gtest/gtest.h>

namespace tovrin::interface {
namespace {

using Q = QAccessible;

TEST(TextBoundariesTest, EachRunIsTheOneAtBeforeOrAfterTheOffsetUpToTheEnd)
{
    const auto text = QStringLiteral("My box is up. Next one");  // 22 characters
    struct Case {
        Q::TextBoundaryType boundary;
        int offset;
        // Start and end, with the end not included. Gaps between words are runs too: offset 8 lies
        // in "is" at {7, 9}, with one space before it at {6, 7} and one after it at {9, 10}.
        TextRun at, before, after;
    };
    const Case cases[] = {
        {Q::CharBoundary, 0, {0, 1}, {0, 0}, {1, 2}},
        {Q::CharBoundary, 21, {21, 22}, {20, 21}, {22, 22}},
        // Nothing stands at the end, and the last character before it.
        {Q::CharBoundary, 22, {22, 22}, {21, 22}, {22, 22}},
        {Q::WordBoundary, 0, {0, 2}, {0, 0}, {2, 3}},
        {Q::WordBoundary, 8, {7, 9}, {6, 7}, {9, 10}},
        // The caret after the last word reads that word.
        {Q::WordBoundary, 22, {19, 22}, {18, 19}, {22, 22}},
        {Q::SentenceBoundary, 3, {0, 14}, {0, 0}, {14, 22}},
        {Q::SentenceBoundary, 22, {14, 22}, {0, 14}, {22, 22}},
        {Q::LineBoundary, 22, {0, 22}, {0, 0}, {22, 22}},
        {Q::ParagraphBoundary, 0, {0, 22}, {0, 0}, {22, 22}},
        {Q::NoBoundary, 12, {0, 22}, {0, 0}, {22, 22}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(::testing::Message() << "boundary " << int(c.boundary) << " at " << c.offset);
        EXPECT_EQ(textRunAt(text, c.offset, c.boundary), c.at);
        EXPECT_EQ(textRunBefore(text, c.offset, c.boundary), c.before);
        EXPECT_EQ(textRunAfter(text, c.offset, c.boundary), c.after);
    }
}

TEST(TextBoundariesTest, AnEmptyTextOrAnOffsetOutsideTheTextGivesNothing)
{
    for (auto boundary : {Q::CharBoundary, Q::WordBoundary, Q::SentenceBoundary, Q::ParagraphBoundary, Q::LineBoundary,
                          Q::NoBoundary}) {
        SCOPED_TRACE(int(boundary));
        for (auto* find : {textRunAt, textRunBefore, textRunAfter}) {
            // Offset 0 is both the start and the end of an empty text, so it is valid; 1 is
            // already outside.
            EXPECT_EQ(find(QString(), 0, boundary), (TextRun{0, 0}));
            EXPECT_EQ(find(QString(), 1, boundary), (TextRun{-1, -1}));
            EXPECT_EQ(find(QStringLiteral("ab"), -1, boundary), (TextRun{-1, -1}));
            EXPECT_EQ(find(QStringLiteral("ab"), 3, boundary), (TextRun{-1, -1}));
        }
    }
}

TEST(TextBoundariesTest, LinesEndAfterTheirBreak)
{
    const auto text = QStringLiteral("one\ntwo");
    // The break belongs to the line it ends, so "one" with its break is {0, 4} and "two" is {4,
    // 7}.
    EXPECT_EQ(textRunAt(text, 1, Q::LineBoundary), (TextRun{0, 4}));
    EXPECT_EQ(textRunAt(text, 7, Q::LineBoundary), (TextRun{4, 7}));
    // Offset 5 lies in "two", so the run before it is the whole first paragraph, not the part of
    // "two" that precedes the offset.
    EXPECT_EQ(textRunBefore(text, 5, Q::ParagraphBoundary), (TextRun{0, 4}));
    EXPECT_EQ(textRunAfter(text, 0, Q::ParagraphBoundary), (TextRun{4, 7}));
}

}
}
