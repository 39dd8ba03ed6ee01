#pragma once

#include <QAbstractListModel>
#include <QList>

namespace tovrin::interface {

class AccountAvatarViewModel;

// The avatars of the picker's strip as rows for its view, one per account in display order; a
// new strip (another picker, another find) replaces them whole.
class AccountStripModel final : public QAbstractListModel {
    Q_OBJECT

public:
    using QAbstractListModel::QAbstractListModel;

    // The avatars stay the caller's, and must outlive their place here.
    void show(QList<AccountAvatarViewModel*> avatars);

    int rowCount(const QModelIndex& parent = {}) const override;
    QVariant data(const QModelIndex& index, int role) const override;
    QHash<int, QByteArray> roleNames() const override;

private:
    static constexpr int avatarRole = Qt::UserRole + 1;

    QList<AccountAvatarViewModel*> avatars_;
};

}
