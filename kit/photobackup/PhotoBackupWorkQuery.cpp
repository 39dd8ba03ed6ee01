/*
 * Builds the SQL text that picks the next assets to upload, newest first. The text depends on the
 * number of media types alone; their values are bound later, in the order of the placeholders.
 */
#include "kit/photobackup/PhotoBackupWorkQuery.h"

namespace tovrin {

std::string nextAssetWorkQuery(std::size_t mediaTypeCount)
{
    // Three media types give "?,?,?": the device is parameter 1, the types 2 to 4, the two asset
    // states 5 and 6, the resource state 7 and the limit 8.
    std::string placeholders;
    for (std::size_t index = 0; index < mediaTypeCount; ++index)
        placeholders += index == 0 ? "?" : ",?";
    return "SELECT asset.localIdentifier, asset.mediaType, asset.revision,\n"
           "\tasset.creationDate, asset.contentVersionDate\n"
           "FROM photo_assets AS asset\n"
           "WHERE asset.deviceId = ?\n"
           "\tAND asset.mediaType IN (" +
           placeholders +
           ")\n"
           "\t-- Keep this explicit so SQLite can use photo_assets_work instead of\n"
           "\t-- scanning and sorting the full uploaded library on every refill.\n"
           "\tAND asset.state IN (0, 1)\n"
           "\tAND (\n"
           "\t\tasset.state = ?\n"
           "\t\tOR (\n"
           "\t\t\tasset.state = ?\n"
           "\t\t\tAND EXISTS (\n"
           "\t\t\t\tSELECT 1 FROM photo_resources AS resource\n"
           "\t\t\t\tWHERE resource.deviceId = asset.deviceId\n"
           "\t\t\t\t\tAND resource.localIdentifier = asset.localIdentifier\n"
           "\t\t\t\t\tAND resource.revision = asset.revision\n"
           "\t\t\t\t\tAND resource.state = ?\n"
           "\t\t\t)\n"
           "\t\t)\n"
           "\t)\n"
           "ORDER BY asset.creationDate DESC\n"
           "LIMIT ?";
}

}
