#include "app/interface/shares/ShareListWalk.h"

#include "app/interface/shares/ShareRowsModel.h"

#include <utility>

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

void ShareListWalk::setRows(QAbstractItemModel* rows)
{
    if (rows_ == rows)
        return;
    if (rows_)
        disconnect(rows_, nullptr, this, nullptr);
    rows_ = rows;
    setFocused({});
    anchor_ = QPersistentModelIndex();
    if (auto* shares = qobject_cast<ShareRowsModel*>(rows)) {
        connect(shares, &ShareRowsModel::aboutToRearrange, this, &ShareListWalk::holdPlaces);
        connect(shares, &ShareRowsModel::rearranged, this, &ShareListWalk::followPlaces);
    }
    if (rows)
        connect(rows, &QAbstractItemModel::rowsAboutToBeRemoved, this,
                [this](const QModelIndex&, int first, int last) { rowsGoing(first, last); });
    Q_EMIT rowsChanged();
}

void ShareListWalk::rowFocused(int index)
{
    setFocused(rows_ ? QPersistentModelIndex(rows_->index(index, 0)) : QPersistentModelIndex());
}

void ShareListWalk::rowLeft(int index)
{
    if (focusedRow() == index)
        setFocused({});
}

void ShareListWalk::setFocused(QPersistentModelIndex row)
{
    const int before = focusedRow();
    focused_ = std::move(row);
    if (focusedRow() != before)
        Q_EMIT focusedRowChanged();
}

void ShareListWalk::holdPlaces()
{
    focusHeld_ = focused_.isValid();
    listHeightWas_ = rules_.listHeight();
    anchorWas_ = rules_.anchorRow(focusHeld_ ? std::optional(focused_.row()) : std::nullopt);
    anchor_ = anchorWas_ && rows_ ? QPersistentModelIndex(rows_->index(*anchorWas_, 0)) : QPersistentModelIndex();
}

void ShareListWalk::rowsGoing(int first, int last)
{
    for (auto* held : {&focused_, &anchor_}) {
        if (!held->isValid())
            continue;
        const auto heir = ShareListWalkRules::heirOf(held->row(), first, last, rows_->rowCount());
        *held = heir ? QPersistentModelIndex(rows_->index(*heir, 0)) : QPersistentModelIndex();
    }
}

void ShareListWalk::followPlaces()
{
    const double by = anchorWas_ && anchor_.isValid() ? rules_.shiftFor(*anchorWas_, anchor_.row()) : 0;
    Q_EMIT viewportShift(by, rows_->rowCount() * rules_.geometry().rowHeight - listHeightWas_);
    anchorWas_.reset();
    Q_EMIT focusedRowChanged();
    if (std::exchange(focusHeld_, false) && focused_.isValid())
        Q_EMIT focusFollows(focused_.row());
}

}
