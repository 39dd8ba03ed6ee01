/*
 * Owns a compiled statement and turns SQLite's result codes into exceptions. A use binds
 * parameters, steps, reads columns of the current row, then calls reset() before the next item.
 * Binds go through check(), while step(), stepRow() and run() differ in which step results they
 * accept. The connection is only borrowed and must outlive the statement.
 */
#include "kit/photobackup/SQLiteStatement.h"

#include "kit/photobackup/PhotoBackupLedger.h"

#include <sqlite3.h>

namespace tovrin {

// The message is the handle's latest one, so no other SQLite call on that connection should come
// between the failure and this.
void throwDatabaseError(sqlite3* db, int code)
{
    throw PhotoBackupLedger::DatabaseError(code, db ? sqlite3_errmsg(db) : "SQLite is unavailable");
}

SQLiteStatement::~SQLiteStatement()
{
    if (statement_)
        sqlite3_finalize(statement_);
}

// Nulling the source's pointer leaves one owner, so the moved-from destructor finalizes nothing.
SQLiteStatement::SQLiteStatement(SQLiteStatement&& other) noexcept
    : db_(other.db_), statement_(std::exchange(other.statement_, nullptr))
{
}

void SQLiteStatement::check(int result) const
{
    if (result != SQLITE_OK)
        throwDatabaseError(db_, result);
}

void SQLiteStatement::bind(int index, std::string_view text)
{
    // The explicit length keeps text with an embedded NUL whole.
    check(sqlite3_bind_text64(statement_, index, text.data(), text.size(), SQLITE_TRANSIENT, SQLITE_UTF8));
}

void SQLiteStatement::bindInteger(int index, std::int64_t value)
{
    check(sqlite3_bind_int64(statement_, index, value));
}

void SQLiteStatement::bind(int index, double value)
{
    check(sqlite3_bind_double(statement_, index, value));
}

void SQLiteStatement::bind(int index, const std::vector<std::uint8_t>& blob)
{
    // SQLite binds a null pointer as NULL, which the NOT NULL blob columns reject.
    static constexpr std::uint8_t none = 0;
    // The length stays 0, so the placeholder byte is never stored; it only supplies a non-null
    // address.
    const void* bytes = blob.empty() ? &none : blob.data();
    check(sqlite3_bind_blob64(statement_, index, bytes, blob.size(), SQLITE_TRANSIENT));
}

bool SQLiteStatement::step()
{
    int result = sqlite3_step(statement_);
    if (result == SQLITE_ROW)
        return true;
    if (result == SQLITE_DONE)
        return false;
    throwDatabaseError(db_, result);
}

void SQLiteStatement::stepRow()
{
    // SQLITE_DONE throws here too: a query without a row counts as a failure, where step() would
    // answer false.
    int result = sqlite3_step(statement_);
    if (result != SQLITE_ROW)
        throwDatabaseError(db_, result);
}

void SQLiteStatement::run()
{
    // A returned row is also refused, so this suits statements that yield none.
    int result = sqlite3_step(statement_);
    if (result != SQLITE_DONE)
        throwDatabaseError(db_, result);
}

void SQLiteStatement::reset()
{
    // The error of the previous step was already raised by step() or run().
    sqlite3_reset(statement_);
    // sqlite3_reset keeps the bound values; without clearing them, a parameter left unbound for
    // the next item would reuse the previous item's value.
    sqlite3_clear_bindings(statement_);
}

bool SQLiteStatement::isNull(int column) const
{
    return sqlite3_column_type(statement_, column) == SQLITE_NULL;
}

std::int64_t SQLiteStatement::integer(int column) const
{
    return sqlite3_column_int64(statement_, column);
}

double SQLiteStatement::real(int column) const
{
    return sqlite3_column_double(statement_, column);
}

std::optional<std::string> SQLiteStatement::text(int column) const
{
    if (isNull(column))
        return std::nullopt;
    // The text is fetched before its length, because fetching may convert the value to UTF-8 and
    // the byte count must be that of the converted text.
    auto characters = reinterpret_cast<const char*>(sqlite3_column_text(statement_, column));
    auto length = sqlite3_column_bytes(statement_, column);
    return characters ? std::string(characters, std::size_t(length)) : std::string();
}

std::string SQLiteStatement::requiredText(int column) const
{
    auto value = text(column);
    // text() keeps NULL apart from an empty string, so an empty value passes here.
    if (!value)
        throw PhotoBackupLedger::DatabaseError(11, "Photo backup row is missing required data");
    return std::move(*value);
}

std::vector<std::uint8_t> SQLiteStatement::blob(int column) const
{
    auto bytes = static_cast<const std::uint8_t*>(sqlite3_column_blob(statement_, column));
    auto length = sqlite3_column_bytes(statement_, column);
    // SQLite returns a null pointer for a zero-length blob as well as for NULL, so both read as
    // empty.
    if (!bytes || length <= 0)
        return {};
    return std::vector<std::uint8_t>(bytes, bytes + length);
}

}
