#pragma once

#include "core/JsonForward.h"

#include <string>

namespace tovrin::Tovrind {

// How this application describes itself to the device at sign-in and at every renewal.
struct NativeClient {
    std::string id;
    // The device's protocol knows the desktop client under this platform name only.
    std::string platform;
    std::string deviceClass;
    std::string appVersion;
    std::string appBuild;
    std::string osVersion;

    // Built anew from the bundle's versions and the running system's version.
    static NativeClient current();

    json::Json toJson() const;
    bool operator==(const NativeClient&) const = default;
};

}
