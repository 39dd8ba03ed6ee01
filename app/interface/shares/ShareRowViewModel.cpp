/*
 * Keeps one row's data and emits changed only when update brings a row that differs from it.
 */
#include "app/interface/shares/ShareRowViewModel.h"

#include <utility>

namespace tovrin::interface {

ShareRowViewModel::ShareRowViewModel(ShareRowView row, std::function<void()> activate)
    : row_(std::move(row)), activate_(std::move(activate))
{
}

void ShareRowViewModel::update(const ShareRowView& row)
{
    if (row == row_)
        return;
    row_ = row;
    Q_EMIT changed();
}

}
