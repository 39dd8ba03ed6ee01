/*
 * Wraps one SQLite handle: open() makes it, the destructor closes it, and SQLiteStatement objects
 * from prepare() borrow it. Result codes other than SQLITE_OK go to throwDatabaseError(), which
 * reads the message from this handle, so the handle must still be open then.
 */
#include "kit/photobackup/SQLiteConnection.h"

#include "kit/photobackup/PhotoBackupLedger.h"

#include <sqlite3.h>

namespace tovrin {

std::unique_ptr<SQLiteConnection> SQLiteConnection::open(const std::filesystem::path& path)
{
    sqlite3* db = nullptr;
    int result = sqlite3_open_v2(path.c_str(), &db, SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE | SQLITE_OPEN_FULLMUTEX,
                                 nullptr);
    if (result != SQLITE_OK || !db) {
        // SQLite usually hands back a handle even when opening fails, and that handle must be
        // closed too.
        if (db)
            sqlite3_close(db);
        return nullptr;
    }
    return std::unique_ptr<SQLiteConnection>(new SQLiteConnection(db));
}

SQLiteConnection::~SQLiteConnection()
{
    // Statements must be gone by now, since sqlite3_close refuses to close a handle that still has
    // unfinalized ones.
    sqlite3_close(db_);
}

void SQLiteConnection::execute(const std::string& sql)
{
    int result = sqlite3_exec(db_, sql.c_str(), nullptr, nullptr, nullptr);
    if (result != SQLITE_OK)
        throwDatabaseError(db_, result);
}

SQLiteStatement SQLiteConnection::prepare(const std::string& sql)
{
    sqlite3_stmt* statement = nullptr;
    int result = sqlite3_prepare_v2(db_, sql.c_str(), -1, &statement, nullptr);
    // Blank or comment-only SQL compiles to a null statement with SQLITE_OK, so the pointer is
    // tested as well.
    if (result != SQLITE_OK || !statement) {
        sqlite3_finalize(statement);
        throwDatabaseError(db_, result);
    }
    return SQLiteStatement(db_, statement);
}

std::string SQLiteConnection::queryText(const std::string& sql)
{
    auto statement = prepare(sql);
    statement.stepRow();
    auto value = statement.text(0);
    if (!value)
        throw PhotoBackupLedger::DatabaseError(1, "Database returned no value for " + sql);
    return std::move(*value);
}

void SQLiteConnection::setBusyTimeout(int milliseconds)
{
    int result = sqlite3_busy_timeout(db_, milliseconds);
    if (result != SQLITE_OK)
        throwDatabaseError(db_, result);
}

std::int64_t SQLiteConnection::changes() const
{
    return sqlite3_changes64(db_);
}

void SQLiteConnection::rollbackQuietly() noexcept
{
    // The result is dropped so that transaction() can rethrow the error that caused the rollback.
    sqlite3_exec(db_, "ROLLBACK", nullptr, nullptr, nullptr);
}

}
