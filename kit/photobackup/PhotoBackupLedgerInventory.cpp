/*
 * Keeps the asset table in step with the photo library by three routes: a one-shot replacement, a
 * scan recorded in batches, and change reports. Each route hands candidates to
 * CandidateStatements, whose upsert decides whether an asset gets a new revision. Replacement and
 * scan also stamp a generation number on the assets they list, and markUnseenAssetsDeleted then
 * marks the rest deleted. A scan goes through beginInventoryScan, recordInventoryBatch and
 * finishInventoryScan, joined by a row in photo_inventory_scans. Work that spans several writes
 * runs in one transaction on the ledger's queue, so the asset rows and the change token move
 * together.
 */
#include "kit/photobackup/PhotoBackupLedger.h"

#include "kit/photobackup/SQLiteConnection.h"

#include <algorithm>

namespace tovrin {

namespace {

// Both values must equal the raw values of AssetState, because the rows are read back through that
// enum.
constexpr std::int64_t pendingState = 0;
constexpr std::int64_t deletedState = 4;
const std::string changeTokenKey = "photoLibraryChangeToken";

// A stored modification date within a millisecond counts as the same: dates travel as doubles.
bool isNewer(const PhotoBackupLedger::AssetCandidate& candidate, double storedModificationDate)
{
    // With 100.000 stored, a candidate dated 100.0005 is not newer and one dated 100.002 is. An
    // older date is not newer either, so a date that moves backwards starts no revision.
    return candidate.modificationDate.secondsSince1970() > storedModificationDate + 0.001;
}

}

// The statements that record candidates, prepared once per operation and reset per candidate.
class PhotoBackupLedger::CandidateStatements {
public:
    // Keeps references to the connection and the device identifier, so both must outlive the
    // object. Only the lookup is prepared here, since both public methods begin with it; the
    // others wait for their first use.
    explicit CandidateStatements(SQLiteConnection& db, const std::string& deviceId)
        : db_(db), deviceId_(deviceId),
          lookup_(prepareStoredRevision(db))
    {
    }

    // The revision rule: a new asset, or one that is newer or returns from deletion, starts a
    // revision; an older or equal date changes nothing but the generation.
    bool upsert(const AssetCandidate& candidate, std::optional<std::int64_t> generation)
    {
        auto stored = storedRevision(lookup_, deviceId_, candidate.localIdentifier);
        // A first sighting becomes revision 1 in the pending state. Without a generation the row
        // gets 0, which is below anything nextInventoryGeneration hands out, so no scan takes the
        // asset as already seen.
        if (!stored) {
            auto& insert = statement(insert_, "INSERT INTO photo_assets\n"
                                              "\t(deviceId, localIdentifier, mediaType, revision, state, creationDate, "
                                              "modificationDate,\n"
                                              "\t\tcontentVersionDate, inventoryGeneration)\n"
                                              "VALUES (?, ?, ?, 1, ?, ?, ?, ?, ?)");
            insert.bindAll(deviceId_, candidate.localIdentifier, candidate.mediaType, pendingState,
                           candidate.creationDate.secondsSince1970(), candidate.modificationDate.secondsSince1970(),
                           candidate.modificationDate.secondsSince1970(), generation.value_or(0));
            insert.run();
            insert.reset();
            return true;
        }
        // A return from deletion starts a revision whatever its date: a deleted asset at revision
        // 3 that reappears with the same date becomes revision 4, pending.
        bool startsRevision = stored->state == deletedState || isNewer(candidate, stored->modificationDate);
        if (startsRevision)
            startRevision(candidate, stored->revision + 1);
        // The stamp is written even when no revision starts. Without it an unchanged asset would
        // keep its old generation and markUnseenAssetsDeleted would mark it deleted. Change
        // reports pass no generation and leave the stamp alone.
        if (generation) {
            auto& update = statement(setGeneration_, "UPDATE photo_assets SET inventoryGeneration = ? WHERE deviceId = ? "
                                                     "AND localIdentifier = ?");
            update.bindAll(*generation, deviceId_, candidate.localIdentifier);
            update.run();
            update.reset();
        }
        return startsRevision;
    }

    // A change of dates or media type only: the revision and upload state stay, except for an
    // asset that is new or returns from deletion.
    bool refreshMetadata(const AssetCandidate& candidate)
    {
        auto stored = storedRevision(lookup_, deviceId_, candidate.localIdentifier);
        // An asset that is unknown or deleted has no upload state worth keeping, so it takes the
        // ordinary path, and the answer is then true.
        if (!stored || stored->state == deletedState)
            return upsert(candidate, std::nullopt);
        // Asked at most once per object, and only when a known asset gets this far; the answer is
        // reused for the remaining candidates of the operation.
        if (!scanRuns_)
            scanRuns_ = inventoryScan(db_, deviceId_).has_value();
        // While a scan runs the stored date stays put. If it moved forward here, a later batch
        // carrying that same date would no longer look newer to upsert and would start no
        // revision.
        if (*scanRuns_ || !isNewer(candidate, stored->modificationDate))
            return false;
        // contentVersionDate is left out on purpose of this update: it keeps the date at which the
        // current revision began, while modificationDate follows the library.
        auto& update = statement(refreshMetadata_, "UPDATE photo_assets\n"
                                                   "SET mediaType = ?, creationDate = ?, modificationDate = ?\n"
                                                   "WHERE deviceId = ? AND localIdentifier = ?");
        update.bindAll(candidate.mediaType, candidate.creationDate.secondsSince1970(),
                       candidate.modificationDate.secondsSince1970(), deviceId_, candidate.localIdentifier);
        update.run();
        update.reset();
        return false;
    }

private:
    void startRevision(const AssetCandidate& candidate, std::int64_t revision)
    {
        // Everything that described the previous upload is cleared along with the new number.
        // Resource rows of the older revision are not touched; the queries that join resources to
        // assets compare revisions and so pass over them. The generation stays as it was, because
        // upsert stamps it separately.
        auto& update = statement(startRevision_,
                                 "UPDATE photo_assets\n"
                                 "SET mediaType = ?, revision = ?, state = ?, creationDate = ?, modificationDate = ?,\n"
                                 "\tcontentVersionDate = ?,\n"
                                 "\texpectedResources = 0, uploadedBytes = 0, uploadedAt = NULL, lastError = NULL\n"
                                 "WHERE deviceId = ? AND localIdentifier = ?");
        update.bindAll(candidate.mediaType, revision, pendingState, candidate.creationDate.secondsSince1970(),
                       candidate.modificationDate.secondsSince1970(), candidate.modificationDate.secondsSince1970(),
                       deviceId_, candidate.localIdentifier);
        update.run();
        update.reset();
    }

    SQLiteStatement& statement(std::optional<SQLiteStatement>& slot, const char* sql)
    {
        // The SQL text counts only on the first call for a slot, so a slot must be used with one
        // text throughout. Callers reset the statement after each run so that it can be bound
        // again for the next candidate.
        if (!slot)
            slot.emplace(db_.prepare(sql));
        return *slot;
    }

    SQLiteConnection& db_;
    const std::string& deviceId_;
    SQLiteStatement lookup_;
    std::optional<SQLiteStatement> insert_;
    std::optional<SQLiteStatement> startRevision_;
    std::optional<SQLiteStatement> setGeneration_;
    std::optional<SQLiteStatement> refreshMetadata_;
    // Empty until refreshMetadata first needs to know whether a scan is running for the device.
    std::optional<bool> scanRuns_;
};

SQLiteStatement PhotoBackupLedger::prepareStoredRevision(SQLiteConnection& db)
{
    // storedRevision reads these columns by position, so their order here and there must change
    // together.
    return db.prepare("SELECT revision, state, modificationDate FROM photo_assets WHERE deviceId = ? AND "
                      "localIdentifier = ?");
}

std::optional<PhotoBackupLedger::StoredRevision> PhotoBackupLedger::storedRevision(SQLiteStatement& lookup,
                                                                                   const std::string& deviceId,
                                                                                   const std::string& localIdentifier)
{
    lookup.bindAll(deviceId, localIdentifier);
    std::optional<StoredRevision> stored;
    if (lookup.step())
        stored = StoredRevision{lookup.integer(0), lookup.integer(1), lookup.real(2)};
    // The values are copied out before the reset, which ends the current row and readies the
    // shared statement for the next identifier.
    lookup.reset();
    return stored;
}

// The statements that visit every asset of a device read the table in order: walking the key
// index instead looks each row up apart and costs ten times as much for a large library.
std::int64_t PhotoBackupLedger::nextInventoryGeneration(SQLiteConnection& db, const std::string& deviceId)
{
    // The highest stamp of the device plus one, deleted rows included: stamps 0, 5 and 7 give 8,
    // and a device without rows gives 1. An aggregate without GROUP BY yields one row even for an
    // empty table, so the row read below is there.
    auto query = db.prepare("SELECT COALESCE(MAX(inventoryGeneration), 0) + 1 FROM photo_assets NOT INDEXED WHERE "
                            "deviceId = ?");
    query.bindAll(deviceId);
    query.stepRow();
    return query.integer(0);
}

std::optional<PhotoBackupLedger::InventoryScan> PhotoBackupLedger::inventoryScan(SQLiteConnection& db,
                                                                                 const std::string& deviceId)
{
    auto query = db.prepare("SELECT generation, changeToken FROM photo_inventory_scans WHERE deviceId = ?");
    query.bindAll(deviceId);
    if (!query.step())
        return std::nullopt;
    return InventoryScan{query.integer(0), query.blob(1)};
}

void PhotoBackupLedger::deleteInventoryScan(SQLiteConnection& db, const std::string& deviceId)
{
    auto statement = db.prepare("DELETE FROM photo_inventory_scans WHERE deviceId = ?");
    statement.bindAll(deviceId);
    statement.run();
}

void PhotoBackupLedger::setMetadata(SQLiteConnection& db, const Data& value, const std::string& key,
                                    const std::string& deviceId)
{
    auto statement = db.prepare("INSERT OR REPLACE INTO photo_metadata (deviceId, key, value) VALUES (?, ?, ?)");
    // The values follow the column order of the statement, which differs from the order of this
    // method's parameters.
    statement.bindAll(deviceId, key, value);
    statement.run();
}

std::optional<PhotoBackupLedger::Data> PhotoBackupLedger::metadataValue(SQLiteConnection& db, const std::string& key,
                                                                        const std::string& deviceId)
{
    auto query = db.prepare("SELECT value FROM photo_metadata WHERE deviceId = ? AND key = ?");
    query.bindAll(deviceId, key);
    // An absent row and a stored empty value are different answers: only the absent row gives
    // nothing.
    if (!query.step())
        return std::nullopt;
    return query.blob(0);
}

std::set<std::string> PhotoBackupLedger::recordedIdentifiers(SQLiteConnection& db,
                                                             const std::vector<AssetCandidate>& candidates,
                                                             const std::string& deviceId, std::int64_t generation)
{
    // Builds one placeholder for each candidate, so three candidates give "(?, ?, ?)" bound as
    // parameters 3 to 5 after the device and the generation. SQLite limits the parameters of a
    // statement, which bounds the size of a batch.
    std::string sql = "SELECT localIdentifier FROM photo_assets\n"
                      "WHERE deviceId = ? AND inventoryGeneration = ?\n"
                      "\tAND localIdentifier IN (";
    for (std::size_t index = 0; index < candidates.size(); ++index)
        sql += index == 0 ? "?" : ", ?";
    sql += ")";
    auto query = db.prepare(sql);
    query.bindAll(deviceId, generation);
    int parameter = 3;
    for (const auto& candidate : candidates)
        query.bind(parameter++, candidate.localIdentifier);
    std::set<std::string> recorded;
    while (query.step())
        recorded.insert(query.requiredText(0));
    return recorded;
}

void PhotoBackupLedger::markUnseenAssetsDeleted(SQLiteConnection& db, const std::string& deviceId,
                                                std::int64_t generation)
{
    // Matches every row of the device with another stamp, so the listed assets must have been
    // stamped before this runs. Revisions stay, which lets upsert count on from them if an asset
    // returns.
    auto statement = db.prepare("UPDATE photo_assets NOT INDEXED SET state = ?, lastError = NULL\n"
                                "WHERE deviceId = ? AND inventoryGeneration != ?");
    statement.bindAll(deletedState, deviceId, generation);
    statement.run();
}

namespace {

// Candidates visited in the order of the table's key touch neighbouring pages one after the
// other; ties keep a repeated identifier's reports in their given order.
std::vector<const PhotoBackupLedger::AssetCandidate*>
inKeyOrder(const std::vector<PhotoBackupLedger::AssetCandidate>& candidates)
{
    // The pointers refer into the caller's vector, which must stay alive and unchanged while they
    // are in use.
    std::vector<const PhotoBackupLedger::AssetCandidate*> ordered;
    ordered.reserve(candidates.size());
    for (const auto& candidate : candidates)
        ordered.push_back(&candidate);
    // std::ranges::sort is not stable, so equal identifiers are ordered by address, which within
    // one vector is their original order. Reports b(1), a, b(2) are visited as a, b(1), b(2).
    std::ranges::sort(ordered, [](const auto* a, const auto* b) {
        if (a->localIdentifier != b->localIdentifier)
            return a->localIdentifier < b->localIdentifier;
        return std::less<>()(a, b);
    });
    return ordered;
}

[[noreturn]] void scanIsNoLongerCurrent()
{
    // Both callers reach this before their first write, so a refused batch or finish has nothing
    // to undo.
    throw PhotoBackupLedger::DatabaseError(4, "Photo backup inventory scan is no longer current");
}

}

void PhotoBackupLedger::replaceInventory(const std::vector<AssetCandidate>& candidates, const std::string& deviceId,
                                         const Data& changeToken)
{
    onQueue([&](SQLiteConnection& db) {
        db.transaction([&] {
            // Taken before the first upsert, because upsert writes this number and would raise the
            // maximum. With no candidates at all, nothing gets the new stamp and all the device's
            // assets are marked deleted.
            auto generation = nextInventoryGeneration(db, deviceId);
            CandidateStatements statements(db, deviceId);
            for (const auto* candidate : inKeyOrder(candidates))
                statements.upsert(*candidate, generation);
            markUnseenAssetsDeleted(db, deviceId, generation);
            setMetadata(db, changeToken, changeTokenKey, deviceId);
            // A running scan lists the library as it was before this replacement: finishing it
            // would delete what the replacement recorded and move the token back. It ends here,
            // so its batches and its finish report it no longer current.
            deleteInventoryScan(db, deviceId);
        });
    });
}

PhotoBackupLedger::InventoryScan PhotoBackupLedger::beginInventoryScan(const std::string& deviceId,
                                                                       const Data& changeToken)
{
    return onQueue([&](SQLiteConnection& db) {
        // Resuming needs no transaction. The running scan comes back with the token it was begun
        // with, and the token passed to this call is then ignored.
        if (auto scan = inventoryScan(db, deviceId))
            return *scan;
        return db.transaction([&] {
            // Another connection may have begun a scan since the read above.
            if (auto scan = inventoryScan(db, deviceId))
                return *scan;
            // The token waits in the scan row and becomes the device's change token only in
            // finishInventoryScan. Until then changeToken keeps answering the earlier one.
            InventoryScan scan{nextInventoryGeneration(db, deviceId), changeToken};
            auto insert = db.prepare("INSERT INTO photo_inventory_scans (deviceId, generation, changeToken) VALUES (?, "
                                     "?, ?)");
            insert.bindAll(deviceId, scan.generation, scan.changeToken);
            insert.run();
            return scan;
        });
    });
}

std::int64_t PhotoBackupLedger::recordInventoryBatch(const std::vector<AssetCandidate>& candidates,
                                                     const std::string& deviceId, std::int64_t generation)
{
    // An empty batch answers 0 before the scan is looked at, so it does not reveal whether the
    // generation is still current.
    if (candidates.empty())
        return 0;
    return onQueue([&](SQLiteConnection& db) {
        return db.transaction([&] {
            auto scan = inventoryScan(db, deviceId);
            if (!scan || scan->generation != generation)
                scanIsNoLongerCurrent();
            // Read once before the first write. A batch sent again after a restart finds its
            // identifiers here and counts 0, while an identifier listed twice in a new batch is
            // applied and counted twice.
            auto recorded = recordedIdentifiers(db, candidates, deviceId, generation);
            CandidateStatements statements(db, deviceId);
            std::int64_t kept = 0;
            for (const auto* candidate : inKeyOrder(candidates)) {
                if (recorded.contains(candidate->localIdentifier))
                    continue;
                statements.upsert(*candidate, generation);
                ++kept;
            }
            return kept;
        });
    });
}

void PhotoBackupLedger::finishInventoryScan(const std::string& deviceId, std::int64_t generation)
{
    onQueue([&](SQLiteConnection& db) {
        db.transaction([&] {
            auto scan = inventoryScan(db, deviceId);
            if (!scan || scan->generation != generation)
                scanIsNoLongerCurrent();
            // The three steps commit together. If the process stops before the commit, the scan
            // row is still there and the finish can be repeated.
            markUnseenAssetsDeleted(db, deviceId, generation);
            setMetadata(db, scan->changeToken, changeTokenKey, deviceId);
            deleteInventoryScan(db, deviceId);
        });
    });
}

void PhotoBackupLedger::applyLibraryChanges(const std::vector<AssetCandidate>& inserted,
                                            const std::vector<AssetCandidate>& changed,
                                            const std::set<std::string>& deletedIdentifiers,
                                            const std::string& deviceId, const Data& changeToken)
{
    onQueue([&](SQLiteConnection& db) {
        db.transaction([&] {
            CandidateStatements statements(db, deviceId);
            for (const auto& candidate : inserted)
                statements.upsert(candidate, std::nullopt);
            for (const auto& candidate : changed)
                statements.upsert(candidate, std::nullopt);
            // Deletions come after the upserts, so an identifier reported both as changed and as
            // deleted ends up deleted.
            if (!deletedIdentifiers.empty()) {
                auto markDeleted = db.prepare("UPDATE photo_assets SET state = ?, lastError = NULL WHERE deviceId = ? "
                                              "AND localIdentifier = ?");
                for (const auto& identifier : deletedIdentifiers) {
                    markDeleted.bindAll(deletedState, deviceId, identifier);
                    markDeleted.run();
                    markDeleted.reset();
                }
            }
            // Stored in the same transaction as the changes it covers, so the token cannot run
            // ahead of the asset rows.
            setMetadata(db, changeToken, changeTokenKey, deviceId);
        });
    });
}

bool PhotoBackupLedger::recordAssetChanges(const std::vector<AssetCandidate>& inserted,
                                           const std::vector<AssetCandidate>& changed,
                                           const std::vector<AssetCandidate>& metadataChanged,
                                           const std::string& deviceId)
{
    if (inserted.empty() && changed.empty() && metadataChanged.empty())
        return false;
    return onQueue([&](SQLiteConnection& db) {
        return db.transaction([&] {
            CandidateStatements statements(db, deviceId);
            bool started = false;
            // The call stands to the left of || so that it runs for every candidate; the other way
            // round, the first true would skip the writes that follow.
            for (const auto& candidate : inserted)
                started = statements.upsert(candidate, std::nullopt) || started;
            for (const auto& candidate : changed)
                started = statements.upsert(candidate, std::nullopt) || started;
            // Goes last: an asset that is also in the changed list has already begun its revision
            // with the new date. Refreshed first, its stored date would be equal by then and the
            // content change would be missed.
            for (const auto& candidate : metadataChanged)
                started = statements.refreshMetadata(candidate) || started;
            return started;
        });
    });
}

std::optional<PhotoBackupLedger::Data> PhotoBackupLedger::changeToken(const std::string& deviceId)
{
    return onQueue([&](SQLiteConnection& db) { return metadataValue(db, changeTokenKey, deviceId); });
}

void PhotoBackupLedger::resetChangeTracking(const std::string& deviceId)
{
    onQueue([&](SQLiteConnection& db) {
        db.transaction([&] {
            // The token and any running scan go together, so the next beginInventoryScan starts
            // afresh instead of resuming. The asset rows and their upload states stay.
            auto statement = db.prepare("DELETE FROM photo_metadata WHERE deviceId = ? AND key = ?");
            statement.bindAll(deviceId, changeTokenKey);
            statement.run();
            deleteInventoryScan(db, deviceId);
        });
    });
}

void PhotoBackupLedger::markAssetDeleted(const std::string& deviceId, const std::string& localIdentifier)
{
    onQueue([&](SQLiteConnection& db) {
        // A single statement is atomic in SQLite, so no transaction is opened. An unknown
        // identifier matches no row and changes nothing.
        auto statement = db.prepare("UPDATE photo_assets SET state = ?, lastError = NULL WHERE deviceId = ? AND "
                                    "localIdentifier = ?");
        statement.bindAll(deletedState, deviceId, localIdentifier);
        statement.run();
    });
}

}
