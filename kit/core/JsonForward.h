#pragma once

#include <nlohmann/json_fwd.hpp>

// For headers that only name the JSON value type; the coding helpers are in kit/core/Json.h.
namespace tovrin::json {

using Json = nlohmann::json;

}
