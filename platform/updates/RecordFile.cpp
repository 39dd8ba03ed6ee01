/*
 * Reads a whole file as JSON and passes it on only when it is an object.
 */
#include "platform/updates/RecordFile.h"

#include <fstream>
#include <iterator>
#include <string>

namespace tovrin::platform::updates {

std::optional<json::Json> readRecordObject(const std::filesystem::path& path)
{
    std::ifstream file(path, std::ios::binary);
    if (!file)
        return std::nullopt;
    auto object = json::parse(std::string{std::istreambuf_iterator<char>(file), {}});
    // Valid JSON such as [1] is refused too, so callers can look up keys directly.
    if (!object || !object->is_object())
        return std::nullopt;
    return object;
}

}
