#pragma once

#include <optional>

namespace tovrin::interface {

// The share list's rows in its box: a device may share thousands of folders, so rows are made
// only for the part of the box that the page's viewport shows, one height for every row so that
// where each lies is known without making it. And the keyboard's walk from row to row, which the
// window's own Tab order cannot make, since rows come and go as the page scrolls.
class ShareListWalkRules {
public:
    // How the focus came to a row from outside the list.
    enum class Entry { tab, backtab, other };

    struct Span {
        double top = 0;
        double height = 0;
        friend bool operator==(const Span&, const Span&) = default;
    };

    // `viewTop` is the viewport's top in the list's coordinates; `viewHeight` and `screenHeight`
    // bound how much of the list is made at once, also while the panel is still at its content's
    // size and the viewport as high as the whole list.
    struct Geometry {
        int rowCount = 0;
        double rowHeight = 0;
        double viewTop = 0;
        double viewHeight = 0;
        double screenHeight = 0;
    };

    void setGeometry(const Geometry& geometry) { geometry_ = geometry; }
    const Geometry& geometry() const { return geometry_; }

    double listHeight() const { return geometry_.rowCount * geometry_.rowHeight; }
    // The part of the list whose rows are made: the viewport's, within the list.
    Span shownSpan() const;
    // Where row `index` lies in the list, to scroll it into view before it is made.
    Span rowSpan(int index) const;

    // Tab (or Backtab) on row `index`: the next row, or none past the list's ends, where the
    // focus leaves the list.
    std::optional<int> rowAfter(int index, bool forward) const;
    // Focus that came to row `index` from outside: Tab's lands on the first row and Backtab's on
    // the last, whichever rows are made; none where it stays.
    std::optional<int> entryRow(int index, Entry entry) const;

private:
    Geometry geometry_;
};

}
