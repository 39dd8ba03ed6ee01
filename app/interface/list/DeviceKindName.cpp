/*
 * Chooses the icon's name by switching on the kind found for the model text. A missing model is
 * passed on as missing, and the last return also covers a kind outside the listed ones.
 */
#include "app/interface/list/DeviceKindName.h"

#include "kit/devices/TovrinDeviceKind.h"

namespace tovrin::interface {

QString deviceKindName(const std::optional<std::string>& model)
{
    switch (tovrinDeviceKind(model ? std::optional<std::string_view>(*model) : std::nullopt)) {
    case TovrinDeviceKind::kelpa:
        return QStringLiteral("kelpa");
    case TovrinDeviceKind::torsk:
        return QStringLiteral("torsk");
    case TovrinDeviceKind::raspberryPi:
        return QStringLiteral("raspberryPi");
    case TovrinDeviceKind::generic:
        break;
    }
    return QStringLiteral("generic");
}

}
