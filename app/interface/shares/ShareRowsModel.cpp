#include "app/interface/shares/ShareRowsModel.h"

#include "app/interface/shares/ShareSectionRules.h"

#include <QVariantMap>

#include <algorithm>
#include <utility>

namespace tovrin::interface {

void ShareRowsModel::show(const ShareList& shares)
{
    if (shares == shares_)
        return;
    if (!std::ranges::equal(shares, shares_, {}, &Share::sharename, &Share::sharename)) {
        beginResetModel();
        shares_ = shares;
        endResetModel();
        return;
    }
    const auto before = std::exchange(shares_, shares);
    // Each run of changed rows is told at once: marking thousands of shares changes them all.
    for (std::size_t first = 0; first < shares_.size();) {
        if (before[first] == shares_[first]) {
            ++first;
            continue;
        }
        auto end = first + 1;
        while (end < shares_.size() && !(before[end] == shares_[end]))
            ++end;
        Q_EMIT dataChanged(index(int(first)), index(int(end - 1)), {shareRole});
        first = end;
    }
}

int ShareRowsModel::rowCount(const QModelIndex& parent) const
{
    return parent.isValid() ? 0 : int(shares_.size());
}

QVariant ShareRowsModel::data(const QModelIndex& index, int role) const
{
    if (!checkIndex(index, CheckIndexOption::IndexIsValid) || role != shareRole)
        return {};
    const auto row = shareRowAt(shares_, std::size_t(index.row()));
    return QVariantMap{
        {"sharename", QString::fromStdString(row.sharename)},
        {"trailingText", QString::fromStdString(row.trailingText)},
        {"showsProgress", row.showsProgress},
        {"clickable", row.clickable},
        {"hasDivider", row.hasDivider},
        {"accessibleName", QString::fromStdString(row.accessibleName)},
    };
}

QHash<int, QByteArray> ShareRowsModel::roleNames() const
{
    return {{shareRole, "share"}};
}

}
