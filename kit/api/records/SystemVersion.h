#pragma once

#include "core/JsonForward.h"

#include <string>

namespace tovrin::Tovrind {

// The device software's name and version, from system.version; used by the client only.
struct SystemVersion {
    std::string version;
    std::string name;

    static SystemVersion fromJson(const json::Json& object);
};

}
