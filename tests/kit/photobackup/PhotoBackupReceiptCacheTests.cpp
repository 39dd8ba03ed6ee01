/*
 * Checks a bounded cache that stands in front of the photo backup ledger and answers which record
 * an asset has under one source and revision. Where the tests hand it a lookup function over an
 * in-memory table, the count of questions that reach the table tells a cached answer from a fresh
 * one. Other tests give it the path of a real SQLite file, to cover opening, a held write lock and
 * the wait before another try. A last one calls it from several threads at once.
 */
#include "kit/photobackup/PhotoBackupReceiptCache.h"
#include "kit/photobackup/SQLiteConnection.h"

#include "tests/support/ManualClock.h"
#include "tests/support/TemporaryHome.h"

#include <gtest/gtest.h>

#include <atomic>
#include <map>
#include <thread>
#include <vector>

namespace tovrin {
namespace {

using AssetRecord = PhotoBackupLedger::AssetRecord;
using AssetState = PhotoBackupLedger::AssetState;

// The tests that need an older or newer revision derive it from this one by a small offset.
const Date revision = Date::fromSecondsSinceReferenceDate(786000000);

// The date is fixed, so two records made with the same byte count compare equal and the byte count
// alone tells assets apart.
AssetRecord uploaded(std::int64_t bytes)
{
    return {AssetState::uploaded, Date::fromSecondsSinceReferenceDate(785000000), bytes};
}

// A ledger that answers from a table, fails on request, and notes every question.
struct FakeLedger {
    // Keyed by local identifier alone: the answer is the same for any device, so a test of the
    // source has to look at the questions instead.
    std::map<std::string, AssetRecord> records;
    std::vector<std::pair<std::string, std::string>> asked;
    // Counts down by one per failed question; at zero the table answers again.
    int failuresLeft = 0;

    // The returned function keeps a pointer to this ledger, so the ledger must stay in place and
    // outlive the cache. The tests declare it before the cache for that reason.
    PhotoBackupReceiptCache::RecordLookup lookup()
    {
        return [this](const std::string& deviceId, const std::string& localIdentifier) -> std::optional<AssetRecord> {
            // Noted ahead of the failure check, so a question that throws is still counted.
            asked.emplace_back(deviceId, localIdentifier);
            if (failuresLeft > 0) {
                --failuresLeft;
                // Code 5 is SQLite's busy result, the error a reader meets when another connection
                // holds the lock.
                throw PhotoBackupLedger::DatabaseError(5, "database is locked");
            }
            auto found = records.find(localIdentifier);
            return found == records.end() ? std::nullopt : std::optional(found->second);
        };
    }

    // Empties the list as it counts, so the next check sees just the questions asked since this
    // one.
    std::size_t takeAsked()
    {
        return std::exchange(asked, {}).size();
    }
};

TEST(PhotoBackupReceiptCacheTest, EvictsFirstInFirstOut)
{
    FakeLedger ledger;
    ledger.records = {{"a", uploaded(1)}, {"b", uploaded(2)}, {"c", uploaded(3)}};
    PhotoBackupReceiptCache cache(ledger.lookup(), 2);
    struct Step {
        const char* identifier;
        std::size_t asks;
    };
    // b is read again before a comes back, yet is the one evicted: no refresh on use.
    const Step steps[] = {{"a", 1}, {"b", 1}, {"c", 1}, {"b", 0}, {"c", 0}, {"a", 1}, {"c", 0}, {"b", 1}, {"c", 1}};
    // With room for two, c pushes out a, and the second a pushes out b although b was read after c
    // came in. That leaves c and a, so c is a hit, b then pushes out c, and the last c has to be
    // asked for again.
    for (const auto& step : steps) {
        SCOPED_TRACE(step.identifier);
        EXPECT_EQ(cache.lookup("source-1", revision, step.identifier), ledger.records.at(step.identifier));
        EXPECT_EQ(ledger.takeAsked(), step.asks);
    }
}

TEST(PhotoBackupReceiptCacheTest, ACapacityBelowTwoKeepsOneAnswer)
{
    // Zero and a negative capacity act like one. The first a is asked and the second is a hit, b
    // replaces it and is then a hit, and the last a is asked again: three questions for five
    // lookups.
    for (std::int64_t capacity : {0, 1, -5}) {
        SCOPED_TRACE(capacity);
        FakeLedger ledger;
        ledger.records = {{"a", uploaded(1)}, {"b", uploaded(2)}};
        PhotoBackupReceiptCache cache(ledger.lookup(), capacity);
        for (const char* identifier : {"a", "a", "b", "b", "a"})
            cache.lookup("source-1", revision, identifier);
        EXPECT_EQ(ledger.takeAsked(), 3u);
    }
}

TEST(PhotoBackupReceiptCacheTest, AKnownAbsenceIsAnsweredWithoutTheLedger)
{
    // The table is empty, so the ledger answers with no record. That answer must be stored as
    // well, or an asset the ledger does not know would cost a query at every lookup.
    FakeLedger ledger;
    PhotoBackupReceiptCache cache(ledger.lookup(), 4);
    EXPECT_EQ(cache.lookup("source-1", revision, "gone"), std::nullopt);
    EXPECT_EQ(cache.lookup("source-1", revision, "gone"), std::nullopt);
    EXPECT_EQ(ledger.takeAsked(), 1u);
}

TEST(PhotoBackupReceiptCacheTest, AnEarlierRevisionIsIgnoredWhateverTheSource)
{
    FakeLedger ledger;
    ledger.records = {{"a", uploaded(1)}};
    PhotoBackupReceiptCache cache(ledger.lookup(), 4);
    cache.lookup("source-1", revision, "a");
    const Date earlier = Date::fromSecondsSinceReferenceDate(revision.secondsSinceReferenceDate() - 1);
    EXPECT_EQ(cache.lookup("source-1", earlier, "a"), std::nullopt);
    // A new source alone would switch the context, so this shows that the older revision is turned
    // away first. Otherwise a late caller could throw out the answers of the current revision.
    EXPECT_EQ(cache.lookup("source-2", earlier, "b"), std::nullopt);
    EXPECT_EQ(cache.lookup("source-1", revision, "a"), uploaded(1)) << "the held context and answers stay";
    // The one question is the very first lookup; neither stale call reached the ledger or
    // disturbed the stored answer.
    EXPECT_EQ(ledger.takeAsked(), 1u);
}

TEST(PhotoBackupReceiptCacheTest, AnotherSourceOrALaterRevisionEmptiesTheCache)
{
    FakeLedger ledger;
    ledger.records = {{"a", uploaded(1)}};
    PhotoBackupReceiptCache cache(ledger.lookup(), 4);
    // A thousandth of a second is enough to count as a later revision.
    const Date later = Date::fromSecondsSinceReferenceDate(revision.secondsSinceReferenceDate() + 0.001);
    cache.lookup("source-1", revision, "a");
    cache.lookup("source-2", revision, "a");
    cache.lookup("source-2", revision, "a");
    cache.lookup("source-1", revision, "a");
    cache.lookup("source-1", later, "a");
    using Asked = std::vector<std::pair<std::string, std::string>>;
    // Five lookups make four questions, as the third repeats the second. Going back to source-1
    // asks again, because its first answer was dropped when source-2 took over.
    EXPECT_EQ(ledger.asked, (Asked{{"source-1", "a"}, {"source-2", "a"}, {"source-1", "a"}, {"source-1", "a"}}));
}

TEST(PhotoBackupReceiptCacheTest, ADatabaseErrorIsNotRemembered)
{
    FakeLedger ledger;
    ledger.records = {{"a", uploaded(1)}};
    ledger.failuresLeft = 1;
    PhotoBackupReceiptCache cache(ledger.lookup(), 4);
    // The caller sees the same empty result as for an unknown asset, but it must not be stored as
    // one. The second lookup therefore asks again and the third is served from the cache, which
    // makes two questions.
    EXPECT_EQ(cache.lookup("source-1", revision, "a"), std::nullopt);
    EXPECT_EQ(cache.lookup("source-1", revision, "a"), uploaded(1));
    EXPECT_EQ(cache.lookup("source-1", revision, "a"), uploaded(1));
    EXPECT_EQ(ledger.takeAsked(), 2u);
}

TEST(PhotoBackupReceiptCacheTest, OpensItsOwnLedgerAndAnswersNothingWithoutOne)
{
    testing::TemporaryHome home;
    auto url = home.path() / "photo-backup.sqlite";
    auto writer = PhotoBackupLedger::open(url);
    ASSERT_TRUE(writer);
    auto created = Date::fromSecondsSinceReferenceDate(780000000);
    // The asset is listed but not uploaded, which is why the cache reports it as pending below.
    writer->replaceInventory({{"a", 1, created, created}}, "source-1", {});

    PhotoBackupReceiptCache cache(url, 8);
    auto record = cache.lookup("source-1", revision, "a");
    ASSERT_TRUE(record);
    EXPECT_EQ(record->state, AssetState::pending);
    EXPECT_EQ(cache.lookup("source-1", revision, "b"), std::nullopt);
    EXPECT_EQ(cache.lookup("source-2", revision, "a"), std::nullopt) << "the source is the ledger's device";

    PhotoBackupReceiptCache withoutLocation(std::nullopt, 8);
    EXPECT_EQ(withoutLocation.lookup("source-1", revision, "a"), std::nullopt);
    // A folder cannot be opened as a database, so this cache has a location but no ledger.
    PhotoBackupReceiptCache unopenable(home.path(), 8);
    EXPECT_EQ(unopenable.lookup("source-1", revision, "a"), std::nullopt);
}

// Another process may hold the ledger's write lock for longer than the busy timeout.
TEST(PhotoBackupReceiptCacheTest, AReadyLedgerIsReadWhileAnotherConnectionWrites)
{
    testing::TemporaryHome home;
    auto url = home.path() / "photo-backup.sqlite";
    auto created = Date::fromSecondsSinceReferenceDate(780000000);
    PhotoBackupLedger::open(url)->replaceInventory({{"a", 1, created, created}, {"b", 1, created, created}},
                                                   "source-1", {});
    auto writer = SQLiteConnection::open(url);
    // BEGIN IMMEDIATE takes the write lock at once, and the open transaction holds it until the
    // COMMIT below.
    writer->execute("BEGIN IMMEDIATE; UPDATE photo_assets SET uploadedBytes = 1");

    // Both the opening and the first read happen under the foreign lock, so neither may need to
    // write to a ledger that is already prepared.
    PhotoBackupReceiptCache cache(url, 8);
    EXPECT_TRUE(cache.lookup("source-1", revision, "a")) << "during the write";
    writer->execute("COMMIT");
    // Asks for b, since a could be answered from the cache without touching the file.
    EXPECT_TRUE(cache.lookup("source-1", revision, "b")) << "after the write";
}

TEST(PhotoBackupReceiptCacheTest, ACacheWithoutALedgerTriesToOpenItAgainAtMostOnceASecond)
{
    testing::TemporaryHome home;
    auto url = home.path() / "photo-backup.sqlite";
    asio::io_context loop;
    testing::ManualClock clock(loop);
    // A writer creating the file keeps the cache from preparing it.
    auto creator = SQLiteConnection::open(url);
    creator->execute("BEGIN IMMEDIATE");
    PhotoBackupReceiptCache cache(url, 8);
    EXPECT_EQ(cache.lookup("source-1", revision, "a"), std::nullopt);
    creator->execute("ROLLBACK");
    auto created = Date::fromSecondsSinceReferenceDate(780000000);
    // From here the ledger exists and holds a, so an empty answer can come only from the wait
    // between tries.
    PhotoBackupLedger::open(url)->replaceInventory({{"a", 1, created, created}}, "source-1", {});

    clock.advance(std::chrono::milliseconds(999));
    EXPECT_EQ(cache.lookup("source-1", revision, "a"), std::nullopt) << "within a second of the last try";
    // This makes exactly 1000 ms since the failed try, which is enough. The lookup at 999 ms did
    // not start the wait anew.
    clock.advance(std::chrono::milliseconds(1));
    auto record = cache.lookup("source-1", revision, "a");
    ASSERT_TRUE(record);
    EXPECT_EQ(record->state, AssetState::pending);
}

TEST(PhotoBackupReceiptCacheThreadTest, LookupsFromManyThreadsTakeTurns)
{
    // The fake notes its questions without a lock, so the test relies on the cache to run them one
    // at a time.
    FakeLedger ledger;
    for (int index = 0; index < 8; ++index)
        ledger.records.emplace("asset-" + std::to_string(index), uploaded(index + 1));
    // Three places for eight identifiers keep answers moving in and out throughout the run.
    PhotoBackupReceiptCache cache(ledger.lookup(), 3);
    std::atomic<int> wrongAnswers = 0;
    std::vector<std::thread> callers;
    for (int caller = 0; caller < 4; ++caller)
        callers.emplace_back([&, caller] {
            // Two sources, so the callers also keep replacing each other's context.
            const std::string source = "source-" + std::to_string(caller % 2);
            for (int step = 0; step < 400; ++step) {
                // The offset makes callers start at different assets; caller 3 begins with asset-3
                // and wraps to asset-0 after asset-7.
                const std::string identifier = "asset-" + std::to_string((step + caller) % 8);
                if (cache.lookup(source, revision, identifier) != ledger.records.at(identifier))
                    ++wrongAnswers;
            }
        });
    for (auto& caller : callers)
        caller.join();
    EXPECT_EQ(wrongAnswers, 0);
}

}
}
