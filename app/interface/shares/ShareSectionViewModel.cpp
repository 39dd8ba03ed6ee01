#include "app/interface/shares/ShareSectionViewModel.h"

#include <utility>

namespace tovrin::interface {

ShareSectionViewModel::ShareSectionViewModel(StateBridge& bridge, std::string deviceId, UrlOpener& opener,
                                             ShareOperations operations)
    : model_(bridge, std::move(deviceId), opener, [this] { takeChanges(); }, std::move(operations))
{
    takeChanges();
}

QString ShareSectionViewModel::area() const
{
    switch (model_.area()) {
    case ShareSectionRules::Area::checking:
        return "checking";
    case ShareSectionRules::Area::homePrompt:
        return "homePrompt";
    case ShareSectionRules::Area::rows:
        return "rows";
    }
    return {};
}

void ShareSectionViewModel::takeChanges()
{
    bool reordered = false;
    auto removed = rows_.assign(
        model_.rows(), [](const ShareRowView& row) { return row.sharename; },
        [this](const ShareRowView& row) {
            return std::make_unique<ShareRowViewModel>(row, [this, sharename = row.sharename] { model_.activate(sharename); });
        },
        [](ShareRowViewModel& object, const ShareRowView& row) { object.update(row); }, reordered);
    if (reordered)
        Q_EMIT rowsChanged();
    Q_EMIT changed();
}

}
