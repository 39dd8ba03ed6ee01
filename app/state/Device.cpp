/*
 * Builds a device's title from its name, model and user name.
 */
#include "app/state/Device.h"

#include "kit/devices/DeviceDisplayName.h"

namespace tovrin {

std::string Device::displayName() const
{
    return deviceDisplayName(name, model, userName);
}

}
