#pragma once

#include "kit/photobackup/SQLiteStatement.h"

#include <filesystem>
#include <memory>
#include <string>
#include <type_traits>

struct sqlite3;

namespace tovrin {

// The photo ledger's connection to its database file, closed when it goes. Failures throw
// PhotoBackupLedger::DatabaseError with SQLite's code and the connection's message.
class SQLiteConnection {
public:
    // Opens (creating) the file read-write in SQLite's fully serialized mode.
    static std::unique_ptr<SQLiteConnection> open(const std::filesystem::path& path);
    ~SQLiteConnection();
    SQLiteConnection(const SQLiteConnection&) = delete;
    SQLiteConnection& operator=(const SQLiteConnection&) = delete;

    void execute(const std::string& sql);
    SQLiteStatement prepare(const std::string& sql);
    // Column 0 of the first row as text; a NULL or a missing row throws.
    std::string queryText(const std::string& sql);
    void setBusyTimeout(int milliseconds);
    // Rows changed by the last finished statement.
    std::int64_t changes() const;

    // Runs `body` between BEGIN IMMEDIATE and COMMIT; when the body or the commit fails, rolls
    // back (a failing rollback is dropped) and rethrows the first error.
    template <typename Body>
    auto transaction(Body body) -> decltype(body())
    {
        execute("BEGIN IMMEDIATE");
        try {
            if constexpr (std::is_void_v<decltype(body())>) {
                body();
                execute("COMMIT");
            } else {
                auto result = body();
                execute("COMMIT");
                return result;
            }
        } catch (...) {
            rollbackQuietly();
            throw;
        }
    }

private:
    explicit SQLiteConnection(sqlite3* db) : db_(db) {}
    void rollbackQuietly() noexcept;

    sqlite3* db_;
};

}
