/*
 * Finds the row the keyboard moves to, and keeps the focused row and the scroll place when the
 * list changes. The geometry set from outside feeds the rules, which do the row arithmetic. Around
 * a rearrangement or a model reset, holdPlaces() records the places before the change, and
 * followPlaces() finds them again and signals how far to shift and which row takes the focus. They
 * have to run in that order, as the second uses what the first stored.
 */
#include "app/interface/shares/ShareListWalk.h"

#include "app/interface/shares/ShareRowsModel.h"

#include <map>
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
    // Any reason but Tab and Backtab, such as a mouse click, counts as other.
    const auto entry = reason == Qt::TabFocusReason       ? ShareListWalkRules::Entry::tab
                       : reason == Qt::BacktabFocusReason ? ShareListWalkRules::Entry::backtab
                                                          : ShareListWalkRules::Entry::other;
    return rules_.entryRow(index, entry).value_or(-1);
}

int ShareListWalk::rowForKey(int index, int key) const
{
    using Move = ShareListWalkRules::Move;
    static const std::map<int, Move> moves{{Qt::Key_Up, Move::up},         {Qt::Key_Down, Move::down},
                                           {Qt::Key_Home, Move::home},     {Qt::Key_End, Move::end},
                                           {Qt::Key_PageUp, Move::pageUp}, {Qt::Key_PageDown, Move::pageDown}};
    const auto move = moves.find(key);
    // A key outside the map gives -1 without asking the rules.
    return move == moves.end() ? -1 : rules_.rowAfter(index, move->second);
}

void ShareListWalk::setRows(QAbstractItemModel* rows)
{
    // Setting the same model again must not lose the focused row or the anchor.
    if (rows_ == rows)
        return;
    // Without this, a reset of the old model would still move the places held in the new one.
    if (rows_)
        disconnect(rows_, nullptr, this, nullptr);
    rows_ = rows;
    // Both indexes belong to the old model and mean nothing in the new one.
    setFocused({});
    anchor_ = QPersistentModelIndex();
    // Only a ShareRowsModel announces its rearrangements; another model is followed through its
    // resets alone.
    if (auto* shares = qobject_cast<ShareRowsModel*>(rows)) {
        connect(shares, &ShareRowsModel::aboutToRearrange, this, &ShareListWalk::holdPlaces);
        connect(shares, &ShareRowsModel::rearranged, this, &ShareListWalk::followPlaces);
    }
    if (rows) {
        // A list replaced whole keeps the places as a rearranged one does.
        connect(rows, &QAbstractItemModel::modelAboutToBeReset, this, &ShareListWalk::holdPlaces);
        connect(rows, &QAbstractItemModel::modelReset, this, &ShareListWalk::followPlaces);
    }
    Q_EMIT rowsChanged();
}

void ShareListWalk::rowFocused(int index)
{
    // A persistent index keeps pointing at the same row while others are inserted, removed or
    // moved around it.
    setFocused(rows_ ? QPersistentModelIndex(rows_->index(index, 0)) : QPersistentModelIndex());
}

void ShareListWalk::rowLeft(int index)
{
    // The next row may report its focus before this one reports leaving, and a late call must not
    // clear the newer focus.
    if (focusedRow() == index)
        setFocused({});
}

void ShareListWalk::setFocused(QPersistentModelIndex row)
{
    // Row numbers are compared, not indexes, so the signal goes out only when QML would read a
    // different number.
    const int before = focusedRow();
    focused_ = std::move(row);
    if (focusedRow() != before)
        Q_EMIT focusedRowChanged();
}

void ShareListWalk::holdPlaces()
{
    // The plain numbers are stored beside the persistent indexes because a reset makes those
    // invalid.
    focusHeld_ = focused_.isValid();
    focusedWas_ = focusHeld_ ? std::optional(focused_.row()) : std::nullopt;
    // Kept so that the change in height can be signalled later: from 480 to 8 rows of 48 is 384 -
    // 480 = -96.
    listHeightWas_ = rules_.listHeight();
    anchorWas_ = rules_.anchorRow(focusedWas_);
    anchor_ = anchorWas_ && rows_ ? QPersistentModelIndex(rows_->index(*anchorWas_, 0)) : QPersistentModelIndex();
}

QPersistentModelIndex ShareListWalk::followed(const QPersistentModelIndex& held, std::optional<int> was) const
{
    // An index that outlived the change already points at its row's new place. Only for a row that
    // went does keptPlace() choose a substitute, from its old number and the new row count.
    if (held.isValid() || !was)
        return held;
    const auto kept = ShareListWalkRules::keptPlace(*was, rows_->rowCount());
    return kept ? QPersistentModelIndex(rows_->index(*kept, 0)) : QPersistentModelIndex();
}

void ShareListWalk::followPlaces()
{
    anchor_ = followed(anchor_, anchorWas_);
    focused_ = followed(focused_, focusedWas_);
    // The shift needs the anchor's old number, so the stored numbers are reset only further down.
    const double by = anchorWas_ && anchor_.isValid() ? rules_.shiftFor(*anchorWas_, anchor_.row()) : 0;
    // The flag is read and cleared in one step, so one hold hands the focus on at most once.
    const auto follows = std::exchange(focusHeld_, false) && focused_.isValid() ? std::optional(focused_.row())
                                                                               : std::nullopt;
    anchorWas_.reset();
    focusedWas_.reset();
    // The row that follows is taken now: while the view takes in the change, it hands the focus
    // to the row after one that went.
    Q_EMIT viewportShift(by, rows_->rowCount() * rules_.geometry().rowHeight - listHeightWas_);
    // Sent even if the number is unchanged, since after a reset it may stand for another row.
    Q_EMIT focusedRowChanged();
    if (follows)
        Q_EMIT focusFollows(*follows);
}

}
