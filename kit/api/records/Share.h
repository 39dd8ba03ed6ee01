#pragma once

#include "core/JsonForward.h"

#include <string>

namespace tovrin::Tovrind {

// The device's description of one SMB share, as files.shares lists it. The application's own
// share record, with its mount state, is a different type.
struct Share {
    std::string name;
    std::string path;
    // The SMB share name that is mounted.
    std::string sharename;

    static Share fromJson(const json::Json& object);
};

// The body of files.addShare.
struct AddShareInput {
    std::string path;

    json::Json toJson() const;
};

}
