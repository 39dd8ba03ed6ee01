#pragma once

#include "app/state/ShareList.h"

#include <QAbstractListModel>

#include <cstddef>
#include <functional>

namespace tovrin::interface {

// The share list's rows for a view, one per share, each made when the view reads it: a device
// may share thousands of folders, and only the rows in view are read. A row belongs to its share:
// a new list tells the view which shares came, went or moved, and which rows changed, so that the
// other rows keep their delegates, their place and their focus.
class ShareRowsModel final : public QAbstractListModel {
    Q_OBJECT

public:
    using QAbstractListModel::QAbstractListModel;

    void show(const ShareList& shares);

    int rowCount(const QModelIndex& parent = {}) const override;
    QVariant data(const QModelIndex& index, int role) const override;
    QHash<int, QByteArray> roleNames() const override;

signals:
    // Around the rows' insertions, removals and moves for one new list.
    void aboutToRearrange();
    void rearranged();

private:
    static constexpr int shareRole = Qt::UserRole + 1;

    // Tells the view how the rows of `before` become those of the shown list; false where either
    // list names a share twice, and so has no row that is its share's alone.
    bool rearrangeFrom(const ShareList& before);
    void tellChangedRows(const ShareList& before);
    void tellChangedRuns(std::size_t from, std::size_t to, const std::function<bool(std::size_t)>& changed);

    ShareList shares_;
    // The rows the view has been told of: while it is told of a new list, that list is already
    // read for their contents.
    int rowCount_ = 0;
};

}
