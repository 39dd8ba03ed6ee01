#pragma once

#include <concepts>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

struct sqlite3;
struct sqlite3_stmt;

namespace tovrin {

// Throws PhotoBackupLedger::DatabaseError with `code` and the connection's current message.
[[noreturn]] void throwDatabaseError(sqlite3* db, int code);

// One compiled statement of the photo ledger, finalized when it goes. Binds copy their values
// (indices start at 1); every failure throws PhotoBackupLedger::DatabaseError with SQLite's code
// and the connection's message, read before the statement is finalized.
class SQLiteStatement {
public:
    SQLiteStatement(sqlite3* db, sqlite3_stmt* statement) : db_(db), statement_(statement) {}
    ~SQLiteStatement();
    SQLiteStatement(SQLiteStatement&& other) noexcept;
    SQLiteStatement& operator=(SQLiteStatement&&) = delete;
    SQLiteStatement(const SQLiteStatement&) = delete;
    SQLiteStatement& operator=(const SQLiteStatement&) = delete;

    void bind(int index, std::string_view text);
    void bind(int index, const char* text) { bind(index, std::string_view(text)); }
    void bind(int index, const std::string& text) { bind(index, std::string_view(text)); }
    template <std::integral Integer>
    void bind(int index, Integer value)
    {
        bindInteger(index, std::int64_t(value));
    }
    void bind(int index, double value);
    // An empty byte string binds as a zero-length blob, never as NULL.
    void bind(int index, const std::vector<std::uint8_t>& blob);

    // Binds the values to the parameters 1, 2, ….
    template <typename... Values>
    void bindAll(const Values&... values)
    {
        int index = 0;
        (bind(++index, values), ...);
    }

    // True for a row, false when done; any other result throws.
    bool step();
    // Steps to a row the statement must answer; anything else throws with its result code.
    void stepRow();
    // Runs a change to its end: anything but done throws.
    void run();
    // Makes the statement ready for the next item: reset, bindings cleared.
    void reset();

    bool isNull(int column) const;
    std::int64_t integer(int column) const;
    double real(int column) const;
    std::optional<std::string> text(int column) const;
    // A text the row must hold; NULL throws "row is missing required data".
    std::string requiredText(int column) const;
    // NULL reads as empty data.
    std::vector<std::uint8_t> blob(int column) const;

private:
    void bindInteger(int index, std::int64_t value);
    void check(int result) const;

    sqlite3* db_;
    sqlite3_stmt* statement_;
};

}
