#pragma once

#include "core/Date.h"
#include "kit/photobackup/PhotoBackupLedger.h"

#include <chrono>
#include <cstdint>
#include <deque>
#include <filesystem>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <unordered_map>

namespace tovrin {

struct ContinuousClock;

// Remembers, for one backup source at one revision, what the ledger answered about assets, so
// that repeated questions skip the database. At most `capacity` answers are kept, the oldest
// dropped first; a known absence is kept like a record. Safe from any thread: lookups run one
// at a time, and a caller waits for the one before it to end.
class PhotoBackupReceiptCache {
public:
    // The ledger's live record of an asset, nothing for none; throws
    // PhotoBackupLedger::DatabaseError when the database fails.
    using RecordLookup = std::function<std::optional<PhotoBackupLedger::AssetRecord>(const std::string& deviceId,
                                                                                     const std::string& localIdentifier)>;

    // Opens a ledger of its own at `databaseURL`; without a location every lookup answers
    // nothing. While the ledger cannot be opened lookups answer nothing, and a lookup tries to
    // open it again at most once a second. A capacity below 2 keeps one answer.
    PhotoBackupReceiptCache(const std::optional<std::filesystem::path>& databaseURL, std::int64_t capacity);
    // Asks `lookup` instead of a ledger of its own.
    PhotoBackupReceiptCache(RecordLookup lookup, std::int64_t capacity);
    ~PhotoBackupReceiptCache();
    PhotoBackupReceiptCache(const PhotoBackupReceiptCache&) = delete;
    PhotoBackupReceiptCache& operator=(const PhotoBackupReceiptCache&) = delete;

    // The asset's record for the source at the revision. A revision earlier than the one held
    // answers nothing and changes nothing; another source or a later revision empties the
    // cache first. A database error answers nothing and is not remembered.
    std::optional<PhotoBackupLedger::AssetRecord> lookup(const std::string& sourceId, Date revision,
                                                         const std::string& localIdentifier);

private:
    struct Context {
        std::string sourceId;
        Date revision;
        friend bool operator==(const Context&, const Context&) = default;
    };
    // A record, or nothing for an asset the ledger has no live record of.
    using Entry = std::optional<PhotoBackupLedger::AssetRecord>;

    void openLedger();

    std::mutex mutex_;
    std::optional<std::filesystem::path> databaseURL_;
    std::chrono::time_point<ContinuousClock, std::chrono::nanoseconds> lastOpenAttempt_;
    std::unique_ptr<PhotoBackupLedger> ledger_;
    RecordLookup recordLookup_;
    std::size_t capacity_;
    std::optional<Context> context_;
    std::unordered_map<std::string, Entry> entries_;
    std::deque<std::string> insertionOrder_;
};

}
