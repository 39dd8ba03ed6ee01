#pragma once

#include "core/Json.h"

#include <filesystem>
#include <optional>

namespace tovrin::platform::updates {

// The object a record beside `current` holds; nothing when there is none or it cannot be read,
// which a reader takes as no record.
std::optional<json::Json> readRecordObject(const std::filesystem::path& path);

}
