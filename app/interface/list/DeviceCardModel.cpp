/*
 * Turns the old rows into the new list by removing, inserting, moving and updating single rows,
 * never by a reset, so views keep the delegates of rows that stay. Each change to the rows sits
 * between its begin and end calls, as Qt requires of a model.
 */
#include "app/interface/list/DeviceCardModel.h"

#include <algorithm>
#include <string_view>
#include <unordered_set>

namespace tovrin::interface {

// Expects ids to be unique within the list. For example, rows A, B, C and the new list C, A, D: B
// is removed, C moves from row 1 to row 0, A is already in place, and D is inserted at row 2.
void DeviceCardModel::assign(const std::vector<Card>& cards)
{
    std::unordered_set<std::string_view> wantedIds;
    for (const auto& card : cards)
        wantedIds.insert(card.id);
    // Runs from the end, so that erasing a row does not shift the ones still to be checked.
    for (int row = int(rows_.size()) - 1; row >= 0; --row) {
        if (wantedIds.contains(rows_[row].id))
            continue;
        beginRemoveRows({}, row, row);
        rows_.erase(rows_.begin() + row);
        endRemoveRows();
    }
    // What is left of the old rows is wanted; a card with none of them is new, and needs no search.
    std::unordered_set<std::string> keptIds;
    // Copies the ids rather than viewing them, because the loop below moves the rows and their
    // strings about.
    for (const auto& row : rows_)
        keptIds.insert(row.id);
    // Every row before `target` is in its place already.
    for (int target = 0; target < int(cards.size()); ++target) {
        const auto& wanted = cards[target];
        const auto found = keptIds.contains(wanted.id)
                               ? std::find_if(rows_.begin() + target, rows_.end(),
                                              [&](const Card& row) { return row.id == wanted.id; })
                               : rows_.end();
        if (found == rows_.end()) {
            beginInsertRows({}, target, target);
            rows_.insert(rows_.begin() + target, wanted);
            endInsertRows();
            continue;
        }
        // The search began at the target, so a row only ever moves up, and the target serves
        // unadjusted as the destination in both the Qt call and the vector.
        if (const int from = int(found - rows_.begin()); from != target) {
            beginMoveRows({}, from, from, {}, target);
            auto moved = std::move(rows_[from]);
            rows_.erase(rows_.begin() + from);
            rows_.insert(rows_.begin() + target, std::move(moved));
            endMoveRows();
        }
        if (rows_[target].value != wanted.value) {
            rows_[target].value = wanted.value;
            Q_EMIT dataChanged(index(target), index(target), {cardRole});
        }
    }
}

int DeviceCardModel::rowCount(const QModelIndex& parent) const
{
    return parent.isValid() ? 0 : int(rows_.size());
}

QVariant DeviceCardModel::data(const QModelIndex& index, int role) const
{
    if (!checkIndex(index, CheckIndexOption::IndexIsValid) || role != cardRole)
        return {};
    return rows_[index.row()].value;
}

QHash<int, QByteArray> DeviceCardModel::roleNames() const
{
    return {{cardRole, "card"}};
}

}
