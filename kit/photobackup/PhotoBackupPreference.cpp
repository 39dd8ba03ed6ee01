/*
 * Converts a preference to and from a JSON object under the same three keys, so a key renamed in
 * one direction must be renamed in the other.
 */
#include "kit/photobackup/PhotoBackupPreference.h"

#include "core/Json.h"

namespace tovrin {

PhotoBackupPreference PhotoBackupPreference::fromJson(const json::Json& object)
{
    return {
        .includesPhotos = json::required<bool>(object, "includesPhotos"),
        .includesVideos = json::required<bool>(object, "includesVideos"),
        .allowsCellular = json::required<bool>(object, "allowsCellular"),
    };
}

json::Json PhotoBackupPreference::toJson() const
{
    return {{"includesPhotos", includesPhotos}, {"includesVideos", includesVideos}, {"allowsCellular", allowsCellular}};
}

}
