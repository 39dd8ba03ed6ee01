#pragma once

#include <nlohmann/json_fwd.hpp>

// For headers of records that only declare their JSON coding; the coding itself includes Json.h.
namespace tovrin::json {

// Objects keep their keys in the order they were added, so a record is written in the order it
// declares its fields; reading looks keys up by name and accepts any order.
using Json = nlohmann::ordered_json;

}
