/*
 * Answers asset lookups from a bounded map and asks the record lookup only on a miss. The held
 * source and revision decide whether the map still applies. `insertionOrder_` lists the map's keys
 * by age, so the two have to change together, and `mutex_` stays held through the database query
 * as well.
 */
#include "kit/photobackup/PhotoBackupReceiptCache.h"

#include "core/Clock.h"

namespace tovrin {

namespace {

constexpr auto openRetryInterval = std::chrono::seconds(1);

// Zero and negative capacities become 1 before the conversion to an unsigned size, where -1 would
// turn into a huge limit.
std::size_t keptCapacity(std::int64_t capacity)
{
    return capacity < 2 ? 1 : std::size_t(capacity);
}

}

PhotoBackupReceiptCache::PhotoBackupReceiptCache(const std::optional<std::filesystem::path>& databaseURL,
                                                 std::int64_t capacity)
    : databaseURL_(databaseURL), capacity_(keptCapacity(capacity))
{
    if (databaseURL_)
        openLedger();
}

PhotoBackupReceiptCache::PhotoBackupReceiptCache(RecordLookup lookup, std::int64_t capacity)
    : recordLookup_(std::move(lookup)), capacity_(keptCapacity(capacity))
{
}

PhotoBackupReceiptCache::~PhotoBackupReceiptCache() = default;

void PhotoBackupReceiptCache::openLedger()
{
    // Noted before the outcome is known, so a failed attempt also starts the wait of
    // `openRetryInterval`.
    lastOpenAttempt_ = Clock::current().now();
    ledger_ = PhotoBackupLedger::open(*databaseURL_);
    if (ledger_)
        recordLookup_ = [ledger = ledger_.get()](const std::string& deviceId, const std::string& localIdentifier) {
            // The borrowed pointer stays valid because `ledger_` is replaced only while no lookup
            // function is set.
            return ledger->assetRecord(deviceId, localIdentifier);
        };
}

std::optional<PhotoBackupLedger::AssetRecord> PhotoBackupReceiptCache::lookup(const std::string& sourceId, Date revision,
                                                                              const std::string& localIdentifier)
{
    std::lock_guard lock(mutex_);
    if (context_ && revision < context_->revision)
        return std::nullopt;
    Context asked{sourceId, revision};
    if (context_ != asked) {
        context_ = std::move(asked);
        entries_.clear();
        insertionOrder_.clear();
    }
    if (auto kept = entries_.find(localIdentifier); kept != entries_.end())
        return kept->second;
    // A ledger that could not be opened (a file being created, a folder not there yet) may open
    // later; without one the cache would answer "no record" for its whole life.
    if (!recordLookup_ && databaseURL_ && Clock::current().now() - lastOpenAttempt_ >= openRetryInterval)
        openLedger();
    if (!recordLookup_)
        return std::nullopt;

    Entry answer;
    try {
        answer = recordLookup_(sourceId, localIdentifier);
    } catch (const PhotoBackupLedger::DatabaseError&) {
        return std::nullopt;
    }
    entries_.emplace(localIdentifier, answer);
    insertionOrder_.push_back(localIdentifier);
    // With a capacity of 2, the third distinct asset drops the first. A hit does not move its key,
    // so age counts from insertion, not from last use.
    if (insertionOrder_.size() > capacity_) {
        entries_.erase(insertionOrder_.front());
        insertionOrder_.pop_front();
    }
    return answer;
}

}
