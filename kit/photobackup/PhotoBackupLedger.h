#pragma once

#include "core/Date.h"

#include <cstdint>
#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <stdexcept>
#include <string>
#include <type_traits>
#include <vector>

namespace tovrin {

class DispatchQueue;
class SQLiteConnection;
class SQLiteStatement;
struct PhotoBackupStatistics;

// The durable record of which photo-library assets have been backed up to which device, revision
// by revision and resource by resource: one SQLite file, any number of devices. Every operation
// runs on the ledger's own serial queue and the calling thread waits for it; a failed write
// leaves the database as it was.
class PhotoBackupLedger {
public:
    using Data = std::vector<std::uint8_t>;

    enum class AssetState : std::int64_t { pending = 0, prepared = 1, uploaded = 2, failed = 3, deleted = 4 };
    static std::optional<AssetState> assetState(std::int64_t rawValue);

    class DatabaseError : public std::runtime_error {
    public:
        DatabaseError(std::int32_t code, std::string message);
        std::int32_t code() const { return code_; }
        const std::string& message() const { return message_; }
        friend bool operator==(const DatabaseError& a, const DatabaseError& b)
        {
            return a.code_ == b.code_ && a.message_ == b.message_;
        }

    private:
        std::int32_t code_;
        std::string message_;
    };

    class ReceiptError : public std::runtime_error {
    public:
        enum class Case { invalidByteCount };
        explicit ReceiptError(Case value);
        Case value() const { return value_; }
        friend bool operator==(const ReceiptError& a, const ReceiptError& b) { return a.value_ == b.value_; }

    private:
        Case value_;
    };

    struct AssetCandidate {
        std::string localIdentifier;
        std::int64_t mediaType;
        Date creationDate;
        Date modificationDate;
        friend bool operator==(const AssetCandidate&, const AssetCandidate&) = default;
    };
    struct AssetWork {
        std::string localIdentifier;
        std::int64_t mediaType;
        std::int64_t revision;
        Date creationDate;
        Date contentVersionDate;
        friend bool operator==(const AssetWork&, const AssetWork&) = default;
    };
    struct AssetRecord {
        AssetState state;
        Date modificationDate;
        std::int64_t uploadedBytes;
        friend bool operator==(const AssetRecord&, const AssetRecord&) = default;
    };
    struct InventoryScan {
        std::int64_t generation;
        Data changeToken;
        friend bool operator==(const InventoryScan&, const InventoryScan&) = default;
    };
    struct ResourcePlan {
        std::string resourceKey;
        std::string filename;
        std::string destinationPath;
        friend bool operator==(const ResourcePlan&, const ResourcePlan&) = default;
    };
    struct ResourceWork {
        std::string resourceKey;
        std::string filename;
        std::string destinationPath;
        std::int64_t state;
        friend bool operator==(const ResourceWork&, const ResourceWork&) = default;
    };
    struct ResourceReceiptQuery {
        std::string resourceKey;
        std::string fileExtension;
        friend bool operator==(const ResourceReceiptQuery&, const ResourceReceiptQuery&) = default;
    };
    struct ResourceReceipt {
        std::string resourceKey;
        std::int64_t bytes;
        friend bool operator==(const ResourceReceipt&, const ResourceReceipt&) = default;
    };

    static constexpr std::int64_t schemaVersion = 2;
    static constexpr std::int64_t maximumReceiptBytes = std::int64_t(1) << 40;

    // Opens or creates the database at `url` (creating its folder); nothing when the file cannot
    // be opened, has a schema version this ledger does not know, or cannot use write-ahead
    // logging. A file of an unknown version is left untouched; a ready one is only read, so
    // another process writing to it does not keep it from opening.
    static std::unique_ptr<PhotoBackupLedger> open(const std::filesystem::path& url);
    ~PhotoBackupLedger();
    PhotoBackupLedger(const PhotoBackupLedger&) = delete;
    PhotoBackupLedger& operator=(const PhotoBackupLedger&) = delete;

    // Inventory. A one-shot replacement marks every asset it does not list deleted; a scan
    // records a large library in batches that survive restarts and marks the rest deleted when
    // it finishes; change reports update single assets. A replacement ends a running scan: its
    // batches and its finish then throw as no longer current and change nothing.
    void replaceInventory(const std::vector<AssetCandidate>& candidates, const std::string& deviceId,
                          const Data& changeToken);
    InventoryScan beginInventoryScan(const std::string& deviceId, const Data& changeToken);
    // The number of candidates recorded; a batch sent again records none.
    std::int64_t recordInventoryBatch(const std::vector<AssetCandidate>& candidates, const std::string& deviceId,
                                      std::int64_t generation);
    void finishInventoryScan(const std::string& deviceId, std::int64_t generation);
    void applyLibraryChanges(const std::vector<AssetCandidate>& inserted, const std::vector<AssetCandidate>& changed,
                             const std::set<std::string>& deletedIdentifiers, const std::string& deviceId,
                             const Data& changeToken);
    // Whether some asset was inserted or started a new revision.
    bool recordAssetChanges(const std::vector<AssetCandidate>& inserted, const std::vector<AssetCandidate>& changed,
                            const std::vector<AssetCandidate>& metadataChanged, const std::string& deviceId);
    std::optional<Data> changeToken(const std::string& deviceId);
    void resetChangeTracking(const std::string& deviceId);
    void markAssetDeleted(const std::string& deviceId, const std::string& localIdentifier);

    // Work: the newest assets that still need uploading, their resource plans and resources.
    std::vector<AssetWork> nextAssetWork(const std::string& deviceId, bool includePhotos, bool includeVideos,
                                         std::int64_t limit);
    void recordResourcePlan(const std::string& deviceId, const std::string& localIdentifier, std::int64_t revision,
                            const std::vector<ResourcePlan>& resources);
    std::vector<ResourceWork> resources(const std::string& deviceId, const std::string& localIdentifier,
                                        std::int64_t revision);
    std::vector<ResourceReceiptQuery> resourcesAwaitingReceipt(const std::string& deviceId, bool includePhotos,
                                                               bool includeVideos, std::int64_t limit);
    void markResourcesPrepared(const std::set<std::string>& resourceKeys);
    void markResourcesPending(const std::set<std::string>& resourceKeys);
    std::set<std::string> activeResourceKeys(const std::set<std::string>& resourceKeys, const std::string& deviceId,
                                             bool includePhotos, bool includeVideos);
    void resetPreparedResources(const std::string& deviceId, const std::set<std::string>& excluding, bool includePhotos,
                                bool includeVideos);

    // Receipts and failures; an asset becomes uploaded or failed from its current resources.
    void recordReceipt(const std::string& resourceKey, std::int64_t bytes);
    void recordReceipts(const std::vector<ResourceReceipt>& receipts);
    std::set<std::string> uploadedResourceKeys(const std::set<std::string>& resourceKeys);
    void markResourceFailed(const std::string& resourceKey, const std::string& message);
    void resetResource(const std::string& resourceKey);
    void markAssetFailed(const std::string& deviceId, const std::string& localIdentifier, std::int64_t revision,
                         const std::string& message);
    void retryFailed(const std::string& deviceId, bool includePhotos, bool includeVideos);

    // Counting and lookups; deleted assets are left out.
    PhotoBackupStatistics statistics(const std::string& deviceId, bool includePhotos, bool includeVideos);
    std::optional<AssetRecord> assetRecord(const std::string& deviceId, const std::string& localIdentifier);
    std::map<std::string, AssetRecord> assetRecords(const std::string& deviceId);
    std::map<std::string, AssetState> assetStates(const std::string& deviceId);

private:
    struct StoredRevision {
        std::int64_t revision;
        std::int64_t state;
        double modificationDate;
    };
    struct ResourceAsset {
        std::string deviceId;
        std::string localIdentifier;
        std::int64_t revision;
    };
    class CandidateStatements;
    class CompletionStatements;

    explicit PhotoBackupLedger(std::unique_ptr<SQLiteConnection> db);

    // Runs `work` on the queue with the connection and waits; its error reaches the caller.
    template <typename Work>
    auto onQueue(Work work) -> std::invoke_result_t<Work&, SQLiteConnection&>
    {
        using Result = std::invoke_result_t<Work&, SQLiteConnection&>;
        if constexpr (std::is_void_v<Result>) {
            runOnQueue([&](SQLiteConnection& db) { work(db); });
        } else {
            std::optional<Result> result;
            runOnQueue([&](SQLiteConnection& db) { result.emplace(work(db)); });
            return std::move(*result);
        }
    }
    void runOnQueue(const std::function<void(SQLiteConnection&)>& work);

    static SQLiteStatement prepareStoredRevision(SQLiteConnection& db);
    static std::optional<StoredRevision> storedRevision(SQLiteStatement& lookup, const std::string& deviceId,
                                                        const std::string& localIdentifier);
    static std::int64_t nextInventoryGeneration(SQLiteConnection& db, const std::string& deviceId);
    static std::optional<InventoryScan> inventoryScan(SQLiteConnection& db, const std::string& deviceId);
    static void deleteInventoryScan(SQLiteConnection& db, const std::string& deviceId);
    static void setMetadata(SQLiteConnection& db, const Data& value, const std::string& key,
                            const std::string& deviceId);
    static std::optional<Data> metadataValue(SQLiteConnection& db, const std::string& key,
                                             const std::string& deviceId);
    static std::set<std::string> recordedIdentifiers(SQLiteConnection& db,
                                                     const std::vector<AssetCandidate>& candidates,
                                                     const std::string& deviceId, std::int64_t generation);
    static void markUnseenAssetsDeleted(SQLiteConnection& db, const std::string& deviceId, std::int64_t generation);
    static std::optional<ResourceAsset> resourceAsset(SQLiteStatement& lookup, const std::string& resourceKey);
    static void applyReceipt(SQLiteStatement& lookup, SQLiteStatement& update, CompletionStatements& completion,
                             const ResourceReceipt& receipt);
    static void changeResourceState(SQLiteConnection& db, const std::set<std::string>& resourceKeys,
                                    std::int64_t from, std::int64_t to);

    std::unique_ptr<DispatchQueue> queue_;
    std::unique_ptr<SQLiteConnection> db_;
};

}
