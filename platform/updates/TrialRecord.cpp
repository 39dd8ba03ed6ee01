/*
 * Stores a build and its number of starts as JSON in the installation's root, replaced whole on
 * writing; a record that is missing or cannot be decoded reads as nothing.
 */
#include "platform/updates/TrialRecord.h"

#include "core/Json.h"
#include "platform/files/Files.h"
#include "platform/updates/RecordFile.h"

namespace tovrin::platform::updates {

namespace fs = std::filesystem;

namespace {

fs::path recordPath(const InstallRoot& root)
{
    return root.root / "trial.json";
}

}

void TrialRecord::write(const InstallRoot& root) const
{
    files::replaceAtomically(recordPath(root), json::text(json::Json{{"build", build}, {"starts", starts}}), 0644);
}

std::optional<TrialRecord> TrialRecord::read(const InstallRoot& root)
{
    const auto object = readRecordObject(recordPath(root));
    if (!object)
        return std::nullopt;
    try {
        return TrialRecord{.build = json::required<std::string>(*object, "build"),
                           .starts = json::required<int>(*object, "starts")};
    } catch (const json::DecodingError&) {
        return std::nullopt;
    }
}

void TrialRecord::remove(const InstallRoot& root)
{
    // Removal is best effort: a record that is not there, or cannot be removed, raises no error.
    std::error_code ignored;
    fs::remove(recordPath(root), ignored);
}

}
