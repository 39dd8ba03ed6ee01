#pragma once

#include "app/state/ShareList.h"

#include <QAbstractListModel>

namespace tovrin::interface {

// The share list's rows for a view, one per share, each made when the view reads it: a device
// may share thousands of folders, and only the rows in view are read. A list of the same shares
// in the same order changes only the rows that differ, so the others keep their delegates; any
// other list replaces the rows whole.
class ShareRowsModel final : public QAbstractListModel {
    Q_OBJECT

public:
    using QAbstractListModel::QAbstractListModel;

    void show(const ShareList& shares);

    int rowCount(const QModelIndex& parent = {}) const override;
    QVariant data(const QModelIndex& index, int role) const override;
    QHash<int, QByteArray> roleNames() const override;

private:
    static constexpr int shareRole = Qt::UserRole + 1;

    ShareList shares_;
};

}
