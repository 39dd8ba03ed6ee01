#pragma once

#include <string>

namespace tovrin::interface {

// What a screen reader is told of a status line: its text, and whether that text is news, which
// a reader announces as it shows. An alert is news at any time; where the line tells its changes,
// each new text after the first is news too. A spell without text (a check under way) keeps the
// text said last, so that a check that ends as it began says nothing.
class StatusNews {
public:
    explicit StatusNews(bool tellsChanges) : tellsChanges_(tellsChanges) {}

    // The line's text now ("" while a check runs) and whether it alerts. True when it is news
    // that shows anew: the announcement is to be shown again.
    bool update(const std::string& text, bool alerts);

    const std::string& text() const { return text_; }
    bool isNews() const { return alerts_ || changed_; }

private:
    bool tellsChanges_;
    std::string text_;
    bool alerts_ = false;
    bool changed_ = false;
};

}
