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
    // The keys that move the focus within the list, as in any list.
    enum class Move { up, down, home, end, pageUp, pageDown };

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
    // The row `move` takes the focus to from row `index`: the ends stop it, a page is the rows
    // the viewport holds.
    int rowAfter(int index, Move move) const;
    // Focus that came to row `index` from outside: Tab's lands on the first row and Backtab's on
    // the last, whichever rows are made; none where it stays.
    std::optional<int> entryRow(int index, Entry entry) const;

    // The row that keeps its place on screen while the list changes around it: the focused row
    // where it is shown, else the row at the viewport's top where rows lie above it; none where
    // the list starts in view or lies above it, and nothing moves for a change.
    std::optional<int> anchorRow(std::optional<int> focused) const;
    // How far the viewport follows a row that stood at `before` and stands at `after`.
    double shiftFor(int before, int after) const { return (after - before) * geometry_.rowHeight; }
    // The row that takes the part (the focus, the place on screen) of row `was` when its share
    // went in a change that leaves `count` rows: the row now in its place, else the last; none
    // when no row is left. A share that stays keeps its part wherever it goes.
    static std::optional<int> keptPlace(int was, int count);

private:
    Geometry geometry_;
};

}
