#pragma once

#include <nlohmann/json_fwd.hpp>

// For headers of records that only declare their JSON coding; the coding itself includes Json.h.
namespace tovrin::json {

using Json = nlohmann::json;

}
