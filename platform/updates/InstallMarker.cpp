/*
 * Keeps the outcome of an install as one JSON object in the installation's root, replaced as a
 * whole by the writer and consumed by a later reader.
 */
#include "platform/updates/InstallMarker.h"

#include "core/Json.h"
#include "platform/files/Files.h"
#include "platform/updates/RecordFile.h"

namespace tovrin::platform::updates {

namespace fs = std::filesystem;

namespace {

fs::path markerPath(const InstallRoot& root)
{
    return root.root / "update-result.json";
}

}

void InstallMarker::write(const InstallRoot& root) const
{
    json::Json object{{"build", build}, {"relaunched", relaunched}, {"failure", failure}, {"advice", advice}};
    files::replaceAtomically(markerPath(root), json::text(object), 0644);
}

std::optional<InstallMarker> InstallMarker::take(const InstallRoot& root)
{
    const fs::path path = markerPath(root);
    const auto object = readRecordObject(path);
    // Removed before decoding, so that a malformed marker does not come back either. If the
    // removal fails, this marker is still answered and the next call reads it again.
    std::error_code ignored;
    fs::remove(path, ignored);
    if (!object)
        return std::nullopt;
    try {
        // A missing build, relaunched or failure discards the whole marker, while missing advice
        // becomes empty text.
        return InstallMarker{.build = json::required<std::string>(*object, "build"),
                             .relaunched = json::required<bool>(*object, "relaunched"),
                             .failure = json::required<std::string>(*object, "failure"),
                             .advice = json::optional<std::string>(*object, "advice").value_or("")};
    } catch (const json::DecodingError&) {
        return std::nullopt;
    }
}

}
