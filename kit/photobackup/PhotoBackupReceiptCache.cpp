#include "kit/photobackup/PhotoBackupReceiptCache.h"

namespace tovrin {

namespace {

std::size_t keptCapacity(std::int64_t capacity)
{
    return capacity < 2 ? 1 : std::size_t(capacity);
}

}

PhotoBackupReceiptCache::PhotoBackupReceiptCache(const std::optional<std::filesystem::path>& databaseURL,
                                                 std::int64_t capacity)
    : ledger_(databaseURL ? PhotoBackupLedger::open(*databaseURL) : nullptr), capacity_(keptCapacity(capacity))
{
    if (ledger_)
        recordLookup_ = [ledger = ledger_.get()](const std::string& deviceId, const std::string& localIdentifier) {
            return ledger->assetRecord(deviceId, localIdentifier);
        };
}

PhotoBackupReceiptCache::PhotoBackupReceiptCache(RecordLookup lookup, std::int64_t capacity)
    : recordLookup_(std::move(lookup)), capacity_(keptCapacity(capacity))
{
}

PhotoBackupReceiptCache::~PhotoBackupReceiptCache() = default;

std::optional<PhotoBackupLedger::AssetRecord> PhotoBackupReceiptCache::lookup(const std::string& sourceId, Date revision,
                                                                              const std::string& localIdentifier)
{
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
    if (insertionOrder_.size() > capacity_) {
        entries_.erase(insertionOrder_.front());
        insertionOrder_.pop_front();
    }
    return answer;
}

}
