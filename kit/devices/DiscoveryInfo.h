#pragma once

#include "core/JsonForward.h"

#include <string>

namespace tovrin::Tovrind {

// What a device says of itself over system.discoveryInfo. Unlike the DNS-SD record, the
// onboarding flag is required here.
struct DiscoveryInfo {
    std::string id;
    std::string device;
    bool onboarded = false;

    static DiscoveryInfo fromJson(const json::Json& object);
};

}
