/*
 * Builds a device's title from the model or name, so user name "User" and model "Mini" give
 * "User’s Mini".
 */
#include "kit/devices/DeviceDisplayName.h"

namespace tovrin {

std::string deviceDisplayName(const std::string& name, const std::optional<std::string>& model,
                              const std::optional<std::string>& userName)
{
    const std::string& deviceTitle = model ? *model : name;
    if (!userName)
        return deviceTitle;
    return *userName + "\u2019s " + deviceTitle;
}

}
