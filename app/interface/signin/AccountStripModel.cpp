/*
 * Offers the strip's avatar objects to a view as a flat list, replaced whole by show() and read by
 * row through one role.
 */
#include "app/interface/signin/AccountStripModel.h"

#include "app/interface/signin/AccountAvatarViewModel.h"

#include <utility>

namespace tovrin::interface {

void AccountStripModel::show(QList<AccountAvatarViewModel*> avatars)
{
    beginResetModel();
    avatars_ = std::move(avatars);
    endResetModel();
}

int AccountStripModel::rowCount(const QModelIndex& parent) const
{
    // Rows have no children, so any valid parent has none.
    return parent.isValid() ? 0 : int(avatars_.size());
}

QVariant AccountStripModel::data(const QModelIndex& index, int role) const
{
    if (!checkIndex(index, CheckIndexOption::IndexIsValid | CheckIndexOption::ParentIsInvalid) || role != avatarRole)
        return {};
    return QVariant::fromValue<QObject*>(avatars_[index.row()]);
}

QHash<int, QByteArray> AccountStripModel::roleNames() const
{
    return {{avatarRole, "avatar"}};
}

}
