#pragma once

#include <string>

namespace tovrin::Tovrind {

// A device that answered only as needing a software update, at this host.
struct UpdateRequiredDevice {
    std::string host;

    bool operator==(const UpdateRequiredDevice&) const = default;
};

}
