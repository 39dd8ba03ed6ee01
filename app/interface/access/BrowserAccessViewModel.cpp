/*
 * Keeps one QML object per address in step with the rules' rows and announces when the list itself
 * changes.
 */
#include "app/interface/access/BrowserAccessViewModel.h"

#include <utility>

namespace tovrin::interface {

BrowserAccessViewModel::BrowserAccessViewModel(StateBridge& bridge, std::string deviceId, Timers& timers,
                                               UrlOpener& opener, AccessAvailability::Probe probe)
    : timers_(timers), opener_(opener), model_(bridge, std::move(deviceId), [this] { takeRows(); }, std::move(probe))
{
    // The rules do not report the rows they were built with, so these are fetched here.
    takeRows();
}

void BrowserAccessViewModel::takeRows()
{
    bool reordered = false;
    // Rows are keyed by address, which accessMethods() keeps free of repeats. What is returned
    // stays alive in removed until after the signal.
    auto removed = rows_.assign(
        model_.rows(), [](const AccessRow& row) { return row.label; },
        [&](const AccessRow& row) { return std::make_unique<AccessRowViewModel>(row, timers_, opener_); },
        [](AccessRowViewModel& object, const AccessRow& row) { object.update(row); }, reordered);
    if (reordered)
        Q_EMIT rowsChanged();
}

}
