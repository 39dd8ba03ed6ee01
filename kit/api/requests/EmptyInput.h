#pragma once

#include "core/Json.h"

namespace tovrin::Tovrind {

// The body of a procedure that takes no input: "{}".
struct EmptyInput {
    json::Json toJson() const { return json::Json::object(); }
};

}
