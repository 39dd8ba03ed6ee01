/*
 * Opens the photo backup database, brings its schema into being and gives work exclusive turns on
 * its connection. open() creates the folder, opens the file and runs prepareSchema() before a
 * ledger exists, so a ledger is never built on an unprepared file. The schema version kept in
 * SQLite's user_version decides the path: a ready file is only read, a new one is switched to WAL
 * and given its tables, and an unknown version is refused. Later work reaches the connection
 * through runOnQueue().
 */
#include "kit/photobackup/PhotoBackupLedger.h"

#include "core/DispatchQueue.h"
#include "kit/photobackup/SQLiteConnection.h"

#include <sqlite3.h>

#include <algorithm>
#include <system_error>

namespace tovrin {

namespace {

constexpr int busyTimeoutMilliseconds = 5000;
constexpr int journalSwitchRetries = 49;
constexpr int journalSwitchRetryMilliseconds = 10;

// The photo_assets_work index is partial: it holds only rows in state 0 or 1, and SQLite uses it
// only for queries whose conditions imply that.
const char* const schemaStatements[] = {
    "CREATE TABLE IF NOT EXISTS photo_assets (\n"
    "\tdeviceId TEXT NOT NULL,\n"
    "\tlocalIdentifier TEXT NOT NULL,\n"
    "\tmediaType INTEGER NOT NULL,\n"
    "\trevision INTEGER NOT NULL DEFAULT 1,\n"
    "\tstate INTEGER NOT NULL,\n"
    "\tcreationDate REAL NOT NULL,\n"
    "\tmodificationDate REAL NOT NULL,\n"
    "\tcontentVersionDate REAL NOT NULL,\n"
    "\tinventoryGeneration INTEGER NOT NULL DEFAULT 0,\n"
    "\texpectedResources INTEGER NOT NULL DEFAULT 0,\n"
    "\tuploadedBytes INTEGER NOT NULL DEFAULT 0,\n"
    "\tuploadedAt REAL,\n"
    "\tlastError TEXT,\n"
    "\tPRIMARY KEY (deviceId, localIdentifier)\n"
    ")",
    "CREATE TABLE IF NOT EXISTS photo_resources (\n"
    "\tresourceKey TEXT PRIMARY KEY,\n"
    "\tdeviceId TEXT NOT NULL,\n"
    "\tlocalIdentifier TEXT NOT NULL,\n"
    "\trevision INTEGER NOT NULL,\n"
    "\tfilename TEXT NOT NULL,\n"
    "\tdestinationPath TEXT NOT NULL,\n"
    "\tstate INTEGER NOT NULL,\n"
    "\tbytes INTEGER NOT NULL DEFAULT 0,\n"
    "\tlastError TEXT\n"
    ")",
    "CREATE INDEX IF NOT EXISTS photo_resources_asset ON photo_resources (deviceId, localIdentifier, revision)",
    "CREATE INDEX IF NOT EXISTS photo_assets_work\n"
    "ON photo_assets (deviceId, creationDate DESC, mediaType)\n"
    "WHERE state IN (0, 1)",
    "CREATE TABLE IF NOT EXISTS photo_inventory_scans (\n"
    "\tdeviceId TEXT PRIMARY KEY,\n"
    "\tgeneration INTEGER NOT NULL,\n"
    "\tchangeToken BLOB NOT NULL\n"
    ")",
    "CREATE TABLE IF NOT EXISTS photo_metadata (\n"
    "\tdeviceId TEXT NOT NULL,\n"
    "\tkey TEXT NOT NULL,\n"
    "\tvalue BLOB NOT NULL,\n"
    "\tPRIMARY KEY (deviceId, key)\n"
    ")",
};

std::int64_t userVersion(SQLiteConnection& db)
{
    auto statement = db.prepare("PRAGMA user_version");
    statement.stepRow();
    return statement.integer(0);
}

// A version this ledger does not know is refused before anything is written.
std::int64_t guardedUserVersion(SQLiteConnection& db)
{
    // SQLite reports 0 for a database whose user_version was never set, so 0 stands for a file
    // without this schema.
    auto version = userVersion(db);
    if (version != 0 && version != PhotoBackupLedger::schemaVersion)
        throw PhotoBackupLedger::DatabaseError(17, "Unsupported photo backup schema version " + std::to_string(version));
    return version;
}

void switchToWriteAheadLog(SQLiteConnection& db)
{
    // Other connections' locks are retried here on a short rhythm instead of the busy timeout.
    db.setBusyTimeout(0);
    try {
        for (int retries = 0;; ++retries) {
            try {
                auto mode = db.queryText("PRAGMA journal_mode = WAL");
                std::ranges::transform(mode, mode.begin(), [](unsigned char c) { return char(std::tolower(c)); });
                if (mode != "wal")
                    throw PhotoBackupLedger::DatabaseError(1, "Could not enable WAL journaling");
                break;
            } catch (const PhotoBackupLedger::DatabaseError& error) {
                // Only lock conflicts are retried. With 49 retries there are at most 50 attempts
                // and 49 sleeps of 10 ms, about half a second of waiting.
                bool busy = error.code() == SQLITE_BUSY || error.code() == SQLITE_LOCKED;
                if (!busy || retries >= journalSwitchRetries)
                    throw;
                sqlite3_sleep(journalSwitchRetryMilliseconds);
            }
        }
    } catch (...) {
        // The timeout must be restored on failure as well as success, or the connection would go
        // on giving up at once on a lock.
        db.setBusyTimeout(busyTimeoutMilliseconds);
        throw;
    }
    db.setBusyTimeout(busyTimeoutMilliseconds);
}

void prepareSchema(SQLiteConnection& db)
{
    // The timeout belongs to the connection, not the file, so it is set on each opening, and
    // before the first read, which may meet a lock.
    db.execute("PRAGMA busy_timeout = " + std::to_string(busyTimeoutMilliseconds));
    // A ready file is only read: another process may hold its write lock for longer than the
    // busy timeout, and a reader must not be locked out meanwhile.
    if (guardedUserVersion(db) == PhotoBackupLedger::schemaVersion)
        return;
    // SQLite cannot switch to WAL inside a transaction, so this has to come before the one below.
    switchToWriteAheadLog(db);
    // Unknown versions throw in the repeated check, so a non-zero answer there means the schema is
    // already complete.
    db.transaction([&] {
        // Another connection may have created the schema since the first read.
        if (guardedUserVersion(db) != 0)
            return;
        for (const char* statement : schemaStatements)
            db.execute(statement);
        // The version is set in the same transaction as the tables, so other connections see both
        // or neither.
        db.execute("PRAGMA user_version = " + std::to_string(PhotoBackupLedger::schemaVersion));
    });
}

}

// The base class is initialised first and copies the text, so moving `message` afterwards is
// harmless.
PhotoBackupLedger::DatabaseError::DatabaseError(std::int32_t code, std::string message)
    : std::runtime_error("Photo backup database error (" + std::to_string(code) + "): " + message), code_(code),
      message_(std::move(message))
{
}

PhotoBackupLedger::ReceiptError::ReceiptError(Case value)
    : std::runtime_error("A photo backup receipt needs a byte count from 1 to 1099511627776"), value_(value)
{
}

std::optional<PhotoBackupLedger::AssetState> PhotoBackupLedger::assetState(std::int64_t rawValue)
{
    // The check comes before the cast, which would accept numbers that name no state. The upper
    // bound has to grow with the enum.
    if (rawValue < 0 || rawValue > 4)
        return std::nullopt;
    return AssetState(rawValue);
}

std::unique_ptr<PhotoBackupLedger> PhotoBackupLedger::open(const std::filesystem::path& url)
{
    std::error_code error;
    // A bare file name has no parent to create. Folders that already exist are no error.
    if (url.has_parent_path())
        std::filesystem::create_directories(url.parent_path(), error);
    if (error)
        return nullptr;
    auto db = SQLiteConnection::open(url);
    if (!db)
        return nullptr;
    try {
        // A DatabaseError, such as an unknown schema version, becomes a null result; other
        // exception types pass through to the caller.
        prepareSchema(*db);
    } catch (const DatabaseError&) {
        return nullptr;
    }
    return std::unique_ptr<PhotoBackupLedger>(new PhotoBackupLedger(std::move(db)));
}

PhotoBackupLedger::PhotoBackupLedger(std::unique_ptr<SQLiteConnection> db)
    : queue_(std::make_unique<DispatchQueue>(DispatchQueue::serial("com.tovrin.app.photo-backup-ledger"))),
      db_(std::move(db))
{
}

// Defaulted here, where the queue and connection types are complete, as destroying the unique_ptr
// members requires.
PhotoBackupLedger::~PhotoBackupLedger() = default;

void PhotoBackupLedger::runOnQueue(const std::function<void(SQLiteConnection&)>& work)
{
    // Work runs on the serial queue, so two pieces do not use the connection at the same time.
    queue_->sync([&] { work(*db_); });
}

}
