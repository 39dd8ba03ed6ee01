/*
 * Carries planned assets through uploading and answers what is left to do. An asset from
 * nextAssetWork gets its resources through recordResourcePlan; receipts and failures then change
 * single resource rows, and CompletionStatements derives the asset's state from them. Its refresh
 * serves receipts, failures and resets, while settlePlan serves a plan that leaves nothing to wait
 * for. Revisions tie the two tables together: resources of an older revision no longer move their
 * asset. The remaining methods reset states or count and look up rows, with media types as a
 * filter where the caller gives one.
 */
#include "kit/photobackup/PhotoBackupLedger.h"

#include "kit/photobackup/PhotoBackupStatistics.h"
#include "kit/photobackup/PhotoBackupWorkQuery.h"
#include "kit/photobackup/SQLiteConnection.h"

#include <algorithm>
#include <cctype>
#include <filesystem>
#include <limits>

namespace tovrin {

namespace {

// These mirror AssetState and are used for resource rows as well, where pending, prepared,
// uploaded and failed occur.
constexpr std::int64_t pendingState = 0;
constexpr std::int64_t preparedState = 1;
constexpr std::int64_t uploadedState = 2;
constexpr std::int64_t failedState = 3;
constexpr std::int64_t deletedState = 4;
// The most rows one call of resourcesAwaitingReceipt reads, however large the caller's limit.
constexpr std::int64_t receiptCandidateCap = 256;

std::vector<std::int64_t> mediaTypes(bool includePhotos, bool includeVideos)
{
    // Media type 1 stands for photos and 2 for videos, the same numbers that statistics writes
    // into its SQL. An empty list means that neither kind was asked for, and callers must handle
    // it before they build an IN list.
    std::vector<std::int64_t> types;
    if (includePhotos)
        types.push_back(1);
    if (includeVideos)
        types.push_back(2);
    return types;
}

std::string placeholders(std::size_t count, const char* separator)
{
    // A count of 3 with "," gives "?,?,?", and 0 gives empty text.
    std::string text;
    for (std::size_t index = 0; index < count; ++index) {
        if (index > 0)
            text += separator;
        text += "?";
    }
    return text;
}

// Binds the media types from `parameter` on; answers the next free parameter.
int bindMediaTypes(SQLiteStatement& statement, int parameter, const std::vector<std::int64_t>& types)
{
    for (auto type : types)
        statement.bind(parameter++, type);
    return parameter;
}

bool isValidReceiptByteCount(std::int64_t bytes)
{
    // Accepts 1 up to and including 2^40, that is 1,099,511,627,776 bytes; a receipt for zero
    // bytes is refused.
    return bytes >= 1 && bytes <= PhotoBackupLedger::maximumReceiptBytes;
}

// Byte sums stop at the greatest 64-bit count, as the database's sums do.
std::int64_t cappedSum(std::int64_t sum, std::int64_t bytes)
{
    // Compares by subtraction, because adding first could overflow, which is undefined for signed
    // integers. With sum at the maximum less 5 and bytes at 10, the test holds and the maximum is
    // returned. bytes must not be negative, or the subtraction itself would overflow.
    return sum > std::numeric_limits<std::int64_t>::max() - bytes ? std::numeric_limits<std::int64_t>::max()
                                                                   : sum + bytes;
}

// The lower-case extension of the destination's last path component, empty when it has none. A
// trailing "/" does not empty the last component, as it does not for a file URL.
std::string receiptExtension(std::string destinationPath)
{
    // "/DCIM/IMG_1.HEIC/" is cut to "/DCIM/IMG_1.HEIC" and gives "heic". The size test keeps a
    // lone "/" from being emptied.
    while (destinationPath.size() > 1 && destinationPath.back() == '/')
        destinationPath.pop_back();
    auto extension = std::filesystem::path(destinationPath).extension().string();
    // The extension comes with its dot, so a name that ends in a dot yields just "." and counts as
    // having none. A name such as ".hidden" has no extension for std::filesystem either.
    if (extension.size() <= 1)
        return {};
    extension.erase(0, 1);
    for (auto& character : extension)
        character = char(std::tolower(static_cast<unsigned char>(character)));
    return extension;
}

PhotoBackupLedger::AssetState storedAssetState(std::int64_t rawValue)
{
    // A number outside the enum is reported as an error instead of being passed on as a state.
    auto state = PhotoBackupLedger::assetState(rawValue);
    if (!state)
        throw PhotoBackupLedger::DatabaseError(11, "Photo backup asset has an invalid state");
    return *state;
}

}

// The statements that complete an asset from its current resources, prepared once per
// operation and reset per resource.
class PhotoBackupLedger::CompletionStatements {
public:
    // Prepares the two statements that refresh needs. TOTAL adds in floating point, so it cannot
    // fail with an integer overflow as SUM can, and MIN caps the result before the cast. Of
    // several failure messages, MAX picks the one that sorts last.
    explicit CompletionStatements(SQLiteConnection& db)
        : db_(db), lookup_(prepareStoredRevision(db)),
          counts_(db.prepare("SELECT\n"
                             "\tCOUNT(*),\n"
                             "\tSUM(CASE WHEN state = ? THEN 1 ELSE 0 END),\n"
                             "\tSUM(CASE WHEN state = ? THEN 1 ELSE 0 END),\n"
                             "\tCAST(MIN(TOTAL(CASE WHEN state = ? THEN bytes ELSE 0 END), 9223372036854775807) AS "
                             "INTEGER),\n"
                             "\tMAX(CASE WHEN state = ? THEN lastError ELSE NULL END)\n"
                             "FROM photo_resources\n"
                             "WHERE deviceId = ? AND localIdentifier = ? AND revision = ?"))
    {
    }

    // An asset whose current resources are all uploaded becomes uploaded; one with a failed
    // resource becomes failed; anything else keeps its state.
    void refresh(const ResourceAsset& asset)
    {
        auto stored = storedRevision(lookup_, asset.deviceId, asset.localIdentifier);
        // A late receipt for an older revision updates its resource row but must not complete the
        // newer revision, and a deleted asset must not come back through a receipt.
        if (!stored || stored->revision != asset.revision || stored->state == deletedState)
            return;
        counts_.bindAll(uploadedState, failedState, uploadedState, failedState, asset.deviceId, asset.localIdentifier,
                        asset.revision);
        counts_.stepRow();
        auto total = counts_.integer(0);
        auto uploaded = counts_.integer(1);
        auto failed = counts_.integer(2);
        auto bytes = counts_.integer(3);
        // Read before the reset, which ends the row that the columns belong to.
        auto failure = counts_.text(4);
        counts_.reset();
        // Of three resources, three uploaded complete the asset; two uploaded and one failed make
        // it failed; two uploaded and one pending leave it alone. One failure is enough even while
        // others are still waiting. The total > 0 test keeps an asset without resource rows from
        // passing as complete.
        if (total > 0 && uploaded == total)
            markUploaded(asset, bytes);
        else if (failed > 0)
            markFailed(asset, failure.value_or(defaultFailure));
    }

    // A freshly planned asset with no resource left to upload would never be offered as work nor
    // completed by a receipt, so the plan settles it: uploaded when every resource it names
    // already is, failed when it names none, or one that another asset or revision holds
    // unfinished (that resource's receipt never reaches this revision).
    void settlePlan(const ResourceAsset& asset, const std::vector<ResourcePlan>& plan)
    {
        if (plan.empty())
            return markFailed(asset, "This asset has no resources to back up");
        auto& lookup = statement(plannedResource_,
                                 "SELECT deviceId, localIdentifier, revision, state, bytes, lastError "
                                 "FROM photo_resources WHERE resourceKey = ?");
        // A key named twice in the plan has one row, so it is looked at once and its bytes are not
        // added twice.
        std::set<std::string> seen;
        std::int64_t bytes = 0;
        bool outstanding = false;
        bool heldElsewhere = false;
        std::optional<std::string> failure;
        for (const auto& resource : plan) {
            if (!seen.insert(resource.resourceKey).second)
                continue;
            lookup.bindAll(resource.resourceKey);
            // Relies on recordResourcePlan having run its inserts first, so that each planned key
            // has a row, be it a new one or one that was there before.
            lookup.stepRow();
            ResourceAsset owner{lookup.requiredText(0), lookup.requiredText(1), lookup.integer(2)};
            auto state = lookup.integer(3);
            // An existing key keeps its first owner, since the insert ignores duplicates. The row
            // may therefore belong to another device, another asset or an older revision.
            bool own = owner.deviceId == asset.deviceId && owner.localIdentifier == asset.localIdentifier &&
                       owner.revision == asset.revision;
            // An uploaded resource counts for any asset of the same device, whoever owns the row;
            // an upload to another device does not. Of the rest, a foreign row can never be
            // completed for this revision, an own failed row supplies a message, and an own
            // pending or prepared row still waits for its receipt. Choosing the greater message
            // matches the MAX in the counting statement.
            if (state == uploadedState && owner.deviceId == asset.deviceId)
                bytes = cappedSum(bytes, lookup.integer(4));
            else if (!own)
                heldElsewhere = true;
            else if (state == failedState)
                failure = std::max(failure.value_or(""), lookup.text(5).value_or(""));
            else
                outstanding = true;
            lookup.reset();
        }
        // The order sets the precedence. A resource held elsewhere outweighs the asset's own
        // failures, and either outweighs resources that still wait. Two resources already uploaded
        // with 10 and 20 bytes settle the asset as uploaded with 30. If only waiting resources
        // remain, nothing is written and the asset stays prepared until refresh settles it.
        if (heldElsewhere)
            markFailed(asset, "A resource of this asset is recorded for another asset or version and was not uploaded");
        else if (failure)
            markFailed(asset, failure->empty() ? defaultFailure : *failure);
        else if (!outstanding)
            markUploaded(asset, bytes);
    }

private:
    // Used when a failed resource carries no message of its own.
    static constexpr const char* defaultFailure = "PhotoKit could not upload this asset";

    void markUploaded(const ResourceAsset& asset, std::int64_t bytes)
    {
        // The revision in the condition makes this a no-op for an asset that has moved on to a
        // newer one.
        auto& update = statement(markUploaded_, "UPDATE photo_assets\n"
                                                "SET state = ?, uploadedBytes = ?, uploadedAt = ?, lastError = NULL\n"
                                                "WHERE deviceId = ? AND localIdentifier = ? AND revision = ?");
        update.bindAll(uploadedState, bytes, Date::now().secondsSince1970(), asset.deviceId, asset.localIdentifier,
                       asset.revision);
        update.run();
        update.reset();
    }

    void markFailed(const ResourceAsset& asset, const std::string& message)
    {
        // The condition does not test for deletion, because both paths have ruled it out: refresh
        // checks the stored state, and recordResourcePlan calls settlePlan only after its update
        // matched a pending or prepared row.
        auto& update = statement(markFailed_, "UPDATE photo_assets SET state = ?, lastError = ?\n"
                                              "WHERE deviceId = ? AND localIdentifier = ? AND revision = ?");
        update.bindAll(failedState, message, asset.deviceId, asset.localIdentifier, asset.revision);
        update.run();
        update.reset();
    }

    SQLiteStatement& statement(std::optional<SQLiteStatement>& slot, const char* sql)
    {
        // Prepared on first use and kept, so a long list of receipts compiles each statement once.
        // Each slot must keep to one SQL text.
        if (!slot)
            slot.emplace(db_.prepare(sql));
        return *slot;
    }

    SQLiteConnection& db_;
    SQLiteStatement lookup_;
    SQLiteStatement counts_;
    std::optional<SQLiteStatement> markUploaded_;
    std::optional<SQLiteStatement> markFailed_;
    // Used by settlePlan alone; operations that only refresh never prepare it.
    std::optional<SQLiteStatement> plannedResource_;
};

std::optional<PhotoBackupLedger::ResourceAsset> PhotoBackupLedger::resourceAsset(SQLiteStatement& lookup,
                                                                                 const std::string& resourceKey)
{
    lookup.bindAll(resourceKey);
    std::optional<ResourceAsset> asset;
    // Reads by position the columns that prepareResourceAsset selects: device, identifier,
    // revision.
    if (lookup.step())
        asset = ResourceAsset{lookup.requiredText(0), lookup.requiredText(1), lookup.integer(2)};
    lookup.reset();
    return asset;
}

namespace {

SQLiteStatement prepareResourceAsset(SQLiteConnection& db)
{
    return db.prepare("SELECT deviceId, localIdentifier, revision FROM photo_resources WHERE resourceKey = ?");
}

SQLiteStatement prepareReceiptUpdate(SQLiteConnection& db)
{
    // Has no condition on the present state, so a receipt also turns a failed resource into an
    // uploaded one, and a repeated receipt replaces the byte count instead of adding to it.
    return db.prepare("UPDATE photo_resources\n"
                      "SET state = ?, bytes = ?, lastError = NULL\n"
                      "WHERE resourceKey = ?");
}

}

void PhotoBackupLedger::applyReceipt(SQLiteStatement& lookup, SQLiteStatement& update,
                                     CompletionStatements& completion, const ResourceReceipt& receipt)
{
    auto asset = resourceAsset(lookup, receipt.resourceKey);
    // A receipt for an unknown key is passed over, so it does not undo the others in the same
    // transaction.
    if (!asset)
        return;
    update.bindAll(uploadedState, receipt.bytes, receipt.resourceKey);
    update.run();
    update.reset();
    // Must follow the update, because refresh counts the rows as they now stand. With two
    // resources the first receipt leaves the asset as it is and the second completes it.
    completion.refresh(*asset);
}

std::vector<PhotoBackupLedger::AssetWork> PhotoBackupLedger::nextAssetWork(const std::string& deviceId,
                                                                           bool includePhotos, bool includeVideos,
                                                                           std::int64_t limit)
{
    auto types = mediaTypes(includePhotos, includeVideos);
    // SQLite takes a negative LIMIT as no limit at all, so such a value must not reach the query.
    if (limit <= 0 || types.empty())
        return {};
    return onQueue([&](SQLiteConnection& db) {
        auto query = db.prepare(nextAssetWorkQuery(types.size()));
        // The order of binding has to match the text that nextAssetWorkQuery builds for this
        // number of types. With both kinds, the device is 1, the types are 2 and 3, the states 4
        // to 6 and the limit 7.
        query.bind(1, deviceId);
        int parameter = bindMediaTypes(query, 2, types);
        query.bind(parameter++, pendingState);
        query.bind(parameter++, preparedState);
        query.bind(parameter++, pendingState);
        query.bind(parameter, limit);
        std::vector<AssetWork> work;
        while (query.step())
            work.push_back(AssetWork{query.requiredText(0), query.integer(1), query.integer(2),
                                     Date::fromSecondsSince1970(query.real(3)),
                                     Date::fromSecondsSince1970(query.real(4))});
        return work;
    });
}

void PhotoBackupLedger::recordResourcePlan(const std::string& deviceId, const std::string& localIdentifier,
                                           std::int64_t revision, const std::vector<ResourcePlan>& resources)
{
    onQueue([&](SQLiteConnection& db) {
        db.transaction([&] {
            // The update doubles as the gate for the whole plan: it matches only if the asset is
            // still at this revision and is pending or prepared. A repeated plan for a prepared
            // asset is therefore accepted.
            auto update = db.prepare("UPDATE photo_assets\n"
                                     "SET state = ?, expectedResources = ?, lastError = NULL\n"
                                     "WHERE deviceId = ? AND localIdentifier = ? AND revision = ? AND state IN (?, ?)");
            update.bindAll(preparedState, std::int64_t(resources.size()), deviceId, localIdentifier, revision,
                           pendingState, preparedState);
            update.run();
            // No match means that the plan is out of date, for instance because the asset was
            // deleted or began a new revision after the work was handed out. Nothing has been
            // written by then and no resource is added.
            if (db.changes() != 1)
                return;
            // A key that is already recorded keeps its row, with its owner, state and byte count.
            // Planning an asset again thus does not lose the uploads already confirmed.
            auto insert = db.prepare("INSERT OR IGNORE INTO photo_resources\n"
                                     "\t(resourceKey, deviceId, localIdentifier, revision, filename, destinationPath, "
                                     "state)\n"
                                     "VALUES (?, ?, ?, ?, ?, ?, ?)");
            for (const auto& resource : resources) {
                insert.bindAll(resource.resourceKey, deviceId, localIdentifier, revision, resource.filename,
                               resource.destinationPath, pendingState);
                insert.run();
                insert.reset();
            }
            // Runs after the inserts and in the same transaction, so a plan with nothing left to
            // upload is never visible as merely prepared.
            CompletionStatements(db).settlePlan(ResourceAsset{deviceId, localIdentifier, revision}, resources);
        });
    });
}

std::vector<PhotoBackupLedger::ResourceWork> PhotoBackupLedger::resources(const std::string& deviceId,
                                                                          const std::string& localIdentifier,
                                                                          std::int64_t revision)
{
    return onQueue([&](SQLiteConnection& db) {
        // Ordering by rowid returns the resources in the order in which their rows were added.
        // Uploaded and failed ones are included, so the caller must look at the state.
        auto query = db.prepare("SELECT resourceKey, filename, destinationPath, state\n"
                                "FROM photo_resources\n"
                                "WHERE deviceId = ? AND localIdentifier = ? AND revision = ?\n"
                                "ORDER BY rowid");
        query.bindAll(deviceId, localIdentifier, revision);
        std::vector<ResourceWork> resources;
        while (query.step())
            resources.push_back(
                ResourceWork{query.requiredText(0), query.requiredText(1), query.requiredText(2), query.integer(3)});
        return resources;
    });
}

std::vector<PhotoBackupLedger::ResourceReceiptQuery>
PhotoBackupLedger::resourcesAwaitingReceipt(const std::string& deviceId, bool includePhotos, bool includeVideos,
                                            std::int64_t limit)
{
    auto types = mediaTypes(includePhotos, includeVideos);
    if (limit <= 0 || types.empty())
        return {};
    return onQueue([&](SQLiteConnection& db) {
        // Lists the current revision of prepared assets only. Every resource state but uploaded
        // qualifies, so a resource marked failed is listed too, provided that its asset is
        // prepared.
        auto query = db.prepare("SELECT resource.resourceKey, resource.destinationPath\n"
                                "FROM photo_resources AS resource\n"
                                "JOIN photo_assets AS asset\n"
                                "\tON asset.deviceId = resource.deviceId\n"
                                "\tAND asset.localIdentifier = resource.localIdentifier\n"
                                "WHERE resource.deviceId = ?\n"
                                "\tAND resource.revision = asset.revision\n"
                                "\tAND asset.state = ?\n"
                                "\tAND resource.state != ?\n"
                                "\tAND asset.mediaType IN (" +
                                placeholders(types.size(), ",") +
                                ")\n"
                                "ORDER BY asset.rowid, resource.rowid\n"
                                "LIMIT ?");
        query.bindAll(deviceId, preparedState, uploadedState);
        // The device and the two states take parameters 1 to 3, the types start at 4 and the limit
        // comes after them.
        int parameter = bindMediaTypes(query, 4, types);
        query.bind(parameter, std::min(limit, receiptCandidateCap));
        std::vector<ResourceReceiptQuery> queries;
        while (query.step()) {
            auto extension = receiptExtension(query.requiredText(1));
            // Such a row has already counted against LIMIT, so the answer can be shorter than the
            // limit while more resources are waiting.
            if (extension.empty())
                continue;
            queries.push_back(ResourceReceiptQuery{query.requiredText(0), std::move(extension)});
        }
        return queries;
    });
}

void PhotoBackupLedger::changeResourceState(SQLiteConnection& db, const std::set<std::string>& resourceKeys,
                                            std::int64_t from, std::int64_t to)
{
    db.transaction([&] {
        // The old state in the condition makes this a guarded step. Given one pending and one
        // uploaded key, moving from pending to prepared changes the first and leaves the second
        // uploaded. Unknown keys match nothing.
        auto update = db.prepare("UPDATE photo_resources SET state = ? WHERE resourceKey = ? AND state = ?");
        for (const auto& key : resourceKeys) {
            update.bindAll(to, key, from);
            update.run();
            update.reset();
        }
    });
}

void PhotoBackupLedger::markResourcesPrepared(const std::set<std::string>& resourceKeys)
{
    if (resourceKeys.empty())
        return;
    // Only resource rows change; the asset was already set to prepared by recordResourcePlan.
    onQueue([&](SQLiteConnection& db) { changeResourceState(db, resourceKeys, pendingState, preparedState); });
}

void PhotoBackupLedger::markResourcesPending(const std::set<std::string>& resourceKeys)
{
    if (resourceKeys.empty())
        return;
    // The reverse step, for prepared resources only. A resource that has been uploaded or has
    // failed in the meantime keeps that state.
    onQueue([&](SQLiteConnection& db) { changeResourceState(db, resourceKeys, preparedState, pendingState); });
}

std::set<std::string> PhotoBackupLedger::activeResourceKeys(const std::set<std::string>& resourceKeys,
                                                            const std::string& deviceId, bool includePhotos,
                                                            bool includeVideos)
{
    auto types = mediaTypes(includePhotos, includeVideos);
    if (resourceKeys.empty() || types.empty())
        return {};
    return onQueue([&](SQLiteConnection& db) {
        // Active means that the resource belongs to the present revision of an asset that is not
        // deleted and is of a wanted media type. The resource's own state plays no part, so an
        // uploaded one is active too.
        auto query = db.prepare("SELECT 1\n"
                                "FROM photo_resources AS resource\n"
                                "JOIN photo_assets AS asset\n"
                                "\tON asset.deviceId = resource.deviceId\n"
                                "\tAND asset.localIdentifier = resource.localIdentifier\n"
                                "WHERE resource.resourceKey = ?\n"
                                "\tAND resource.deviceId = ?\n"
                                "\tAND resource.revision = asset.revision\n"
                                "\tAND asset.state != ?\n"
                                "\tAND asset.mediaType IN (" +
                                placeholders(types.size(), ",") +
                                ")\n"
                                "LIMIT 1");
        std::set<std::string> active;
        for (const auto& key : resourceKeys) {
            // Binds all parameters anew for each key, including the types from 4 on, which do not
            // change between keys.
            query.bindAll(key, deviceId, deletedState);
            bindMediaTypes(query, 4, types);
            if (query.step())
                active.insert(key);
            query.reset();
        }
        return active;
    });
}

void PhotoBackupLedger::resetPreparedResources(const std::string& deviceId, const std::set<std::string>& excluding,
                                               bool includePhotos, bool includeVideos)
{
    auto types = mediaTypes(includePhotos, includeVideos);
    if (types.empty())
        return;
    onQueue([&](SQLiteConnection& db) {
        // Puts prepared resources back to pending, but only those of the current revision of
        // assets that are not deleted. The assets themselves keep their state.
        std::string sql = "UPDATE photo_resources AS resource SET state = ?\n"
                          "WHERE resource.state = ?\n"
                          "\tAND resource.deviceId = ?\n"
                          "\tAND EXISTS (\n"
                          "\t\tSELECT 1 FROM photo_assets AS asset\n"
                          "\t\tWHERE asset.deviceId = resource.deviceId\n"
                          "\t\t\tAND asset.localIdentifier = resource.localIdentifier\n"
                          "\t\t\tAND asset.revision = resource.revision\n"
                          "\t\t\tAND asset.state != ?\n"
                          "\t\t\tAND asset.mediaType IN (" +
                          placeholders(types.size(), ",") + ")\n\t)\n\t";
        // Added only when there is something to exclude; otherwise the text ends after EXISTS.
        // Each key takes one parameter, so SQLite's limit on parameters also bounds this set.
        if (!excluding.empty())
            sql += "AND resource.resourceKey NOT IN (" + placeholders(excluding.size(), ",") + ")";
        auto update = db.prepare(sql);
        update.bindAll(pendingState, preparedState, deviceId, deletedState);
        // The first four parameters are fixed. With both kinds the types are 5 and 6 and the
        // excluded keys start at 7; with one kind the keys start at 6.
        int parameter = bindMediaTypes(update, 5, types);
        for (const auto& key : excluding)
            update.bind(parameter++, key);
        update.run();
    });
}

void PhotoBackupLedger::recordReceipt(const std::string& resourceKey, std::int64_t bytes)
{
    // Goes through the list version so that a single receipt gets the same range check and
    // transaction.
    recordReceipts({ResourceReceipt{resourceKey, bytes}});
}

void PhotoBackupLedger::recordReceipts(const std::vector<ResourceReceipt>& receipts)
{
    // The whole list is checked before the database is touched, so one byte count out of range
    // rejects all the receipts and records none of them.
    for (const auto& receipt : receipts)
        if (!isValidReceiptByteCount(receipt.bytes))
            throw ReceiptError(ReceiptError::Case::invalidByteCount);
    if (receipts.empty())
        return;
    onQueue([&](SQLiteConnection& db) {
        db.transaction([&] {
            auto lookup = prepareResourceAsset(db);
            auto update = prepareReceiptUpdate(db);
            // Shared by the whole list: its statements are prepared once and reset between
            // receipts.
            CompletionStatements completion(db);
            for (const auto& receipt : receipts)
                applyReceipt(lookup, update, completion, receipt);
        });
    });
}

std::set<std::string> PhotoBackupLedger::uploadedResourceKeys(const std::set<std::string>& resourceKeys)
{
    if (resourceKeys.empty())
        return {};
    return onQueue([&](SQLiteConnection& db) {
        auto query = db.prepare("SELECT state FROM photo_resources WHERE resourceKey = ? LIMIT 1");
        std::set<std::string> uploaded;
        for (const auto& key : resourceKeys) {
            query.bindAll(key);
            // An unknown key yields no row and is left out, just like a resource in another state.
            if (query.step() && query.integer(0) == uploadedState)
                uploaded.insert(key);
            query.reset();
        }
        return uploaded;
    });
}

void PhotoBackupLedger::markResourceFailed(const std::string& resourceKey, const std::string& message)
{
    onQueue([&](SQLiteConnection& db) {
        db.transaction([&] {
            auto lookup = prepareResourceAsset(db);
            auto asset = resourceAsset(lookup, resourceKey);
            if (!asset)
                return;
            // An uploaded resource is never turned into a failed one, so a failure that arrives
            // after the receipt changes nothing in its row.
            auto update = db.prepare("UPDATE photo_resources SET state = ?, lastError = ? WHERE resourceKey = ? AND "
                                     "state != ?");
            update.bindAll(failedState, message, resourceKey, uploadedState);
            update.run();
            // Runs even if the update matched nothing; refresh reads the stored rows, so it then
            // only restates what they already say.
            CompletionStatements(db).refresh(*asset);
        });
    });
}

void PhotoBackupLedger::resetResource(const std::string& resourceKey)
{
    onQueue([&](SQLiteConnection& db) {
        db.transaction([&] {
            auto lookup = prepareResourceAsset(db);
            auto asset = resourceAsset(lookup, resourceKey);
            if (!asset)
                return;
            // Clears the message and makes the resource pending again unless it is uploaded.
            auto update = db.prepare("UPDATE photo_resources SET state = ?, lastError = NULL WHERE resourceKey = ? AND "
                                     "state != ?");
            update.bindAll(pendingState, resourceKey, uploadedState);
            update.run();
            // refresh can set an asset to uploaded or failed but never back to pending. A failed
            // asset whose last failed resource is reset here therefore stays failed until
            // retryFailed takes it up.
            CompletionStatements(db).refresh(*asset);
        });
    });
}

void PhotoBackupLedger::markAssetFailed(const std::string& deviceId, const std::string& localIdentifier,
                                        std::int64_t revision, const std::string& message)
{
    onQueue([&](SQLiteConnection& db) {
        // An asset that left the library stays deleted: failing it would put it back in the counts.
        auto update = db.prepare("UPDATE photo_assets SET state = ?, lastError = ?\n"
                                 "WHERE deviceId = ? AND localIdentifier = ? AND revision = ? AND state != ?");
        update.bindAll(failedState, message, deviceId, localIdentifier, revision, deletedState);
        update.run();
    });
}

void PhotoBackupLedger::retryFailed(const std::string& deviceId, bool includePhotos, bool includeVideos)
{
    auto types = mediaTypes(includePhotos, includeVideos);
    if (types.empty())
        return;
    onQueue([&](SQLiteConnection& db) {
        db.transaction([&] {
            // Resources go first, because their condition looks for assets that are still failed.
            // With the two updates swapped, the assets would already be pending and no resource
            // would match.
            auto resources = db.prepare("UPDATE photo_resources SET state = ?, lastError = NULL\n"
                                        "WHERE state = ? AND EXISTS (\n"
                                        "\tSELECT 1 FROM photo_assets\n"
                                        "\tWHERE photo_assets.deviceId = photo_resources.deviceId\n"
                                        "\t\tAND photo_assets.localIdentifier = photo_resources.localIdentifier\n"
                                        "\t\tAND photo_assets.revision = photo_resources.revision\n"
                                        "\t\tAND photo_assets.deviceId = ?\n"
                                        "\t\tAND photo_assets.state = ?\n"
                                        "\t\tAND photo_assets.mediaType IN (" +
                                        placeholders(types.size(), ",") + ")\n)");
            // New state, old resource state, device and asset state take parameters 1 to 4, so the
            // types start at 5.
            resources.bindAll(pendingState, failedState, deviceId, failedState);
            bindMediaTypes(resources, 5, types);
            resources.run();
            // Also reaches failed assets without a failed resource, such as those whose plan was
            // empty. Uploaded resources are left alone, so an asset with two uploaded and one
            // failed has a single resource to send again.
            auto assets = db.prepare("UPDATE photo_assets SET state = ?, lastError = NULL\n"
                                     "WHERE deviceId = ? AND state = ? AND mediaType IN (" +
                                     placeholders(types.size(), ",") + ")");
            assets.bindAll(pendingState, deviceId, failedState);
            bindMediaTypes(assets, 4, types);
            assets.run();
        });
    });
}

PhotoBackupStatistics PhotoBackupLedger::statistics(const std::string& deviceId, bool includePhotos,
                                                    bool includeVideos)
{
    auto types = mediaTypes(includePhotos, includeVideos);
    // With no media type the filter is always false, so only the uploaded counters count.
    std::string filter = types.empty() ? "0" : "mediaType IN (" + placeholders(types.size(), ",") + ")";
    return onQueue([&](SQLiteConnection& db) {
        // The filter applies to the pending, prepared and failed counts. Uploaded photos, uploaded
        // videos and the byte total are counted whatever the caller includes. As in the completion
        // statement, TOTAL with MIN caps the byte sum instead of failing on overflow.
        auto query = db.prepare("SELECT\n\tSUM(CASE WHEN state = ? AND " + filter +
                                " THEN 1 ELSE 0 END),\n\tSUM(CASE WHEN state = ? AND " + filter +
                                " THEN 1 ELSE 0 END),\n"
                                "\tSUM(CASE WHEN state = ? AND mediaType = 1 THEN 1 ELSE 0 END),\n"
                                "\tSUM(CASE WHEN state = ? AND mediaType = 2 THEN 1 ELSE 0 END),\n"
                                "\tSUM(CASE WHEN state = ? AND " +
                                filter +
                                " THEN 1 ELSE 0 END),\n"
                                "\tCAST(MIN(TOTAL(CASE WHEN state = ? THEN uploadedBytes ELSE 0 END), "
                                "9223372036854775807) AS INTEGER)\n"
                                "FROM photo_assets WHERE deviceId = ?");
        // Each use of the filter brings its own placeholders, so the types are bound three times,
        // each right after its state. With both kinds the states sit at 1, 4, 7, 8, 9 and 12, the
        // types at 2-3, 5-6 and 10-11, and the device at 13. With no kind, the parameters are
        // simply 1 to 7.
        int parameter = 1;
        query.bind(parameter++, pendingState);
        parameter = bindMediaTypes(query, parameter, types);
        query.bind(parameter++, preparedState);
        parameter = bindMediaTypes(query, parameter, types);
        query.bind(parameter++, uploadedState);
        query.bind(parameter++, uploadedState);
        query.bind(parameter++, failedState);
        parameter = bindMediaTypes(query, parameter, types);
        query.bind(parameter++, uploadedState);
        query.bind(parameter, deviceId);
        query.stepRow();
        // Filled by position, so the order of the selected columns and that of the structure's
        // fields must stay in step.
        return PhotoBackupStatistics{query.integer(0), query.integer(1), query.integer(2),
                                     query.integer(3), query.integer(4), query.integer(5)};
    });
}

std::optional<PhotoBackupLedger::AssetRecord> PhotoBackupLedger::assetRecord(const std::string& deviceId,
                                                                             const std::string& localIdentifier)
{
    // The return type is spelled out because the two return statements have different types, which
    // a lambda cannot deduce on its own.
    return onQueue([&](SQLiteConnection& db) -> std::optional<AssetRecord> {
        auto query = db.prepare("SELECT state, modificationDate, uploadedBytes\n"
                                "FROM photo_assets\n"
                                "WHERE deviceId = ? AND localIdentifier = ? AND state != ?");
        query.bindAll(deviceId, localIdentifier, deletedState);
        // A deleted asset and an unknown one look the same to the caller: both give nothing.
        if (!query.step())
            return std::nullopt;
        return AssetRecord{storedAssetState(query.integer(0)), Date::fromSecondsSince1970(query.real(1)),
                           query.integer(2)};
    });
}

std::map<std::string, PhotoBackupLedger::AssetRecord> PhotoBackupLedger::assetRecords(const std::string& deviceId)
{
    return onQueue([&](SQLiteConnection& db) {
        // The whole device is read in one query. A single row with a state outside the enum makes
        // storedAssetState throw, and the caller then gets no records at all.
        auto query = db.prepare("SELECT localIdentifier, state, modificationDate, uploadedBytes FROM photo_assets "
                                "WHERE deviceId = ? AND state != ?");
        query.bindAll(deviceId, deletedState);
        std::map<std::string, AssetRecord> records;
        while (query.step())
            records.insert_or_assign(query.requiredText(0),
                                     AssetRecord{storedAssetState(query.integer(1)),
                                                 Date::fromSecondsSince1970(query.real(2)), query.integer(3)});
        return records;
    });
}

std::map<std::string, PhotoBackupLedger::AssetState> PhotoBackupLedger::assetStates(const std::string& deviceId)
{
    std::map<std::string, AssetState> states;
    // Built from assetRecords, so deleted assets are missing here too and an invalid state throws
    // in the same way. The copying itself happens on the calling thread, after the queue has
    // finished.
    for (const auto& [identifier, record] : assetRecords(deviceId))
        states.emplace(identifier, record.state);
    return states;
}

}
