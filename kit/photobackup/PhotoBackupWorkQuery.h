#pragma once

#include <cstddef>
#include <string>

namespace tovrin {

// The query that picks the next assets to upload. Its explicit state list lets SQLite walk the
// partial index photo_assets_work instead of sorting the whole uploaded library.
// Parameters: the device, the media types, pending, prepared, the resource state pending, the limit.
std::string nextAssetWorkQuery(std::size_t mediaTypeCount);

}
