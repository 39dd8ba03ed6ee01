/*
 * Passes each change of the section's rules on to QML: the rows are refilled first, then one
 * signal has the other properties read again.
 */
#include "app/interface/shares/ShareSectionViewModel.h"

#include <utility>

namespace tovrin::interface {

ShareSectionViewModel::ShareSectionViewModel(StateBridge& bridge, std::string deviceId, UrlOpener& opener,
                                             ShareOperations operations)
    : model_(bridge, std::move(deviceId), opener, [this] { takeChanges(); }, std::move(operations))
{
    // Fills the rows from the rules' starting state; nothing can be connected to the signal yet.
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
    rows_.show(model_.shares());
    Q_EMIT changed();
}

}
