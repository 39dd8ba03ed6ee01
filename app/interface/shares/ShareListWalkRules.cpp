#include "app/interface/shares/ShareListWalkRules.h"

#include <algorithm>

namespace tovrin::interface {

ShareListWalkRules::Span ShareListWalkRules::shownSpan() const
{
    const double whole = listHeight();
    const double height = std::min({whole, geometry_.viewHeight, geometry_.screenHeight});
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
    return static_cast<int>(geometry_.viewTop / geometry_.rowHeight);
}

std::optional<int> ShareListWalkRules::heirOf(int row, int first, int last, int count)
{
    if (row < first || row > last)
        return row;
    if (last + 1 < count)
        return last + 1;
    if (first > 0)
        return first - 1;
    return std::nullopt;
}

}
