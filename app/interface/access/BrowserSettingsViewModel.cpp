/*
 * Turns each change the rules report into the one signal that QML listens to.
 */
#include "app/interface/access/BrowserSettingsViewModel.h"

#include <utility>

namespace tovrin::interface {

BrowserSettingsViewModel::BrowserSettingsViewModel(StateBridge& bridge, std::string deviceId)
    : model_(bridge, std::move(deviceId), [this] { Q_EMIT changed(); })
{
}

}
