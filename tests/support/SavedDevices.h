/*
 * Gives tests a ready SavedDevice from as little as an id; name, host and addresses can be
 * overridden, while the model is fixed.
 */
#pragma once

#include "kit/devices/SavedDevice.h"

#include <string>
#include <vector>

namespace tovrin::testing {

// A saved device as the saved-device file holds one before any sign-in: no account, no
// preferences.
inline SavedDevice savedDevice(const std::string& id, const std::string& name = "Tovrin",
                               const std::string& host = "tovrin.local", std::vector<std::string> addresses = {})
{
    // The optional fields are spelled out as empty, so a test that needs a signed-in device sets
    // them on the returned value.
    return SavedDevice{.id = id,
                       .name = name,
                       .host = host,
                       .addresses = std::move(addresses),
                       .model = "Tovrin Kelpa",
                       .userName = std::nullopt,
                       .wallpaperId = std::nullopt,
                       .accountProfiles = std::nullopt,
                       .lastAccountId = std::nullopt,
                       .browserConnection = std::nullopt,
                       .dashboardUsesHTTPS = std::nullopt,
                       .suppressHTTPSRequiredAppWarning = std::nullopt};
}

}
