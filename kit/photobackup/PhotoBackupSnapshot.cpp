#include "kit/photobackup/PhotoBackupSnapshot.h"

#include "kit/core/Json.h"

namespace tovrin {

const PhotoBackupSnapshot& PhotoBackupSnapshot::disabled()
{
    static const PhotoBackupSnapshot snapshot{PhotoBackupPhase::disabled, std::nullopt, std::nullopt, Date::now(),
                                              std::nullopt, std::nullopt};
    return snapshot;
}

PhotoBackupSnapshot PhotoBackupSnapshot::fromJson(const nlohmann::json& object)
{
    auto rawPhase = json::required<std::string>(object, "phase");
    auto phase = photoBackupPhase(rawPhase);
    if (!phase)
        throw json::DecodingError("\"phase\": unknown value \"" + rawPhase + "\"");
    std::optional<PhotoBackupIssue> issue;
    if (auto rawIssue = json::optional<std::string>(object, "issue")) {
        issue = photoBackupIssue(*rawIssue);
        if (!issue)
            throw json::DecodingError("\"issue\": unknown value \"" + *rawIssue + "\"");
    }
    return PhotoBackupSnapshot{
        *phase,
        issue,
        json::optional<std::string>(object, "lastError"),
        Date::fromSecondsSinceReferenceDate(json::required<double>(object, "updatedAt")),
        json::optional<std::string>(object, "sourceId"),
        json::optional<PhotoBackupStatistics>(object, "statistics"),
    };
}

nlohmann::json PhotoBackupSnapshot::toJson() const
{
    json::Json object{{"phase", rawValue(phase)}, {"updatedAt", updatedAt.secondsSinceReferenceDate()}};
    if (issue)
        object["issue"] = rawValue(*issue);
    json::putOptional(object, "lastError", lastError);
    json::putOptional(object, "sourceId", sourceId);
    json::putOptional(object, "statistics", statistics);
    return object;
}

}
