/*
 * Answers from the stored geometry alone which part of the list is shown, where a row lies, and
 * which row takes the focus or keeps its place. Nothing here changes the geometry, so an answer is
 * as current as the last setGeometry call. Places are plain multiples of the one row height.
 */
#include "app/interface/shares/ShareListWalkRules.h"

#include <algorithm>

namespace tovrin::interface {

ShareListWalkRules::Span ShareListWalkRules::shownSpan() const
{
    const double whole = listHeight();
    const double height = std::min({whole, geometry_.viewHeight, geometry_.screenHeight});
    // The inner min keeps the span's end within the list, the outer max its start: 10 rows of 20
    // with a span 60 high and viewTop 170 give 140.
    const double top = std::max(0.0, std::min(geometry_.viewTop, whole - height));
    return {top, height};
}

ShareListWalkRules::Span ShareListWalkRules::rowSpan(int index) const
{
    return {index * geometry_.rowHeight, geometry_.rowHeight};
}

std::optional<int> ShareListWalkRules::rowAfter(int index, bool forward) const
{
    const int next = forward ? index + 1 : index - 1;
    if (next < 0 || next >= geometry_.rowCount)
        return std::nullopt;
    return next;
}

int ShareListWalkRules::rowAfter(int index, Move move) const
{
    const int last = geometry_.rowCount - 1;
    // A view 70 high over rows of 20 pages by 3, and one lower than a row still by 1.
    const int page = geometry_.rowHeight > 0 ? std::max(1, int(geometry_.viewHeight / geometry_.rowHeight)) : 1;
    int next = index;
    switch (move) {
    case Move::up:
        next = index - 1;
        break;
    case Move::down:
        next = index + 1;
        break;
    case Move::home:
        next = 0;
        break;
    case Move::end:
        next = last;
        break;
    case Move::pageUp:
        next = index - page;
        break;
    case Move::pageDown:
        next = index + page;
        break;
    }
    // In an empty list `last` is -1, and std::clamp needs its upper bound not below 0.
    return std::clamp(next, 0, std::max(0, last));
}

std::optional<int> ShareListWalkRules::entryRow(int index, Entry entry) const
{
    if (geometry_.rowCount == 0)
        return std::nullopt;
    const int wanted = entry == Entry::tab ? 0 : entry == Entry::backtab ? geometry_.rowCount - 1 : index;
    if (wanted == index)
        return std::nullopt;
    return wanted;
}

std::optional<int> ShareListWalkRules::anchorRow(std::optional<int> focused) const
{
    const auto shown = shownSpan();
    if (focused && geometry_.rowHeight > 0 && rowSpan(*focused).top < shown.top + shown.height &&
        rowSpan(*focused).top + geometry_.rowHeight > shown.top)
        return focused;
    if (geometry_.rowHeight <= 0 || geometry_.viewTop <= 0 || geometry_.viewTop >= listHeight())
        return std::nullopt;
    // With rows of 20 and viewTop 50 this is row 2, the one the top edge cuts.
    return static_cast<int>(geometry_.viewTop / geometry_.rowHeight);
}

std::optional<int> ShareListWalkRules::keptPlace(int was, int count)
{
    if (count <= 0)
        return std::nullopt;
    return std::clamp(was, 0, count - 1);
}

}
