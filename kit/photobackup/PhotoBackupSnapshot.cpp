/*
 * Converts a snapshot to and from JSON and provides the shared disabled one. An unknown phase or
 * issue text fails the whole decode instead of falling back to a default.
 */
#include "kit/photobackup/PhotoBackupSnapshot.h"

#include "core/Json.h"

namespace tovrin {

const PhotoBackupSnapshot& PhotoBackupSnapshot::disabled()
{
    // A local static is initialised once even when several threads arrive together, so all callers
    // see the same time.
    static const PhotoBackupSnapshot snapshot{PhotoBackupPhase::disabled, std::nullopt, std::nullopt, Date::now(),
                                              std::nullopt, std::nullopt};
    return snapshot;
}

PhotoBackupSnapshot PhotoBackupSnapshot::fromJson(const json::Json& object)
{
    auto rawPhase = json::required<std::string>(object, "phase");
    auto phase = photoBackupPhase(rawPhase);
    if (!phase)
        throw json::DecodingError("\"phase\": unknown value \"" + rawPhase + "\"");
    std::optional<PhotoBackupIssue> issue;
    // An absent issue leaves the field empty; only a text that is present but unknown throws.
    if (auto rawIssue = json::optional<std::string>(object, "issue")) {
        issue = photoBackupIssue(*rawIssue);
        if (!issue)
            throw json::DecodingError("\"issue\": unknown value \"" + *rawIssue + "\"");
    }
    // The values are matched to fields by position. Swapping `lastError` and `sourceId`, both
    // optional strings, would still compile.
    return PhotoBackupSnapshot{
        *phase,
        issue,
        json::optional<std::string>(object, "lastError"),
        Date::fromSecondsSinceReferenceDate(json::required<double>(object, "updatedAt")),
        json::optional<std::string>(object, "sourceId"),
        json::optional<PhotoBackupStatistics>(object, "statistics"),
    };
}

json::Json PhotoBackupSnapshot::toJson() const
{
    json::Json object{{"phase", rawValue(phase)}};
    if (issue)
        object["issue"] = rawValue(*issue);
    json::putOptional(object, "lastError", lastError);
    object["updatedAt"] = updatedAt.secondsSinceReferenceDate();
    json::putOptional(object, "sourceId", sourceId);
    json::putOptional(object, "statistics", statistics);
    return object;
}

}
