#include "app/interface/shares/ShareListWalk.h"

namespace tovrin::interface {

void ShareListWalk::setRowCount(int count)
{
    set(&ShareListWalkRules::Geometry::rowCount, count, true);
}

void ShareListWalk::setRowHeight(double height)
{
    set(&ShareListWalkRules::Geometry::rowHeight, height, true);
}

void ShareListWalk::setViewTop(double top)
{
    set(&ShareListWalkRules::Geometry::viewTop, top);
}

void ShareListWalk::setViewHeight(double height)
{
    set(&ShareListWalkRules::Geometry::viewHeight, height);
}

void ShareListWalk::setScreenHeight(double height)
{
    set(&ShareListWalkRules::Geometry::screenHeight, height);
}

int ShareListWalk::rowAfter(int index, bool forward) const
{
    return rules_.rowAfter(index, forward).value_or(-1);
}

int ShareListWalk::entryRow(int index, int reason) const
{
    const auto entry = reason == Qt::TabFocusReason       ? ShareListWalkRules::Entry::tab
                       : reason == Qt::BacktabFocusReason ? ShareListWalkRules::Entry::backtab
                                                          : ShareListWalkRules::Entry::other;
    return rules_.entryRow(index, entry).value_or(-1);
}

}
