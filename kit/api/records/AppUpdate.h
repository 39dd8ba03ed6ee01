#pragma once

#include "core/JsonForward.h"

#include <string>

namespace tovrin::Tovrind {

// An application that has an update, as apps.updates lists it.
struct AppUpdate {
    std::string id;
    std::string version;

    static AppUpdate fromJson(const json::Json& object);
    json::Json toJson() const;
};

}
