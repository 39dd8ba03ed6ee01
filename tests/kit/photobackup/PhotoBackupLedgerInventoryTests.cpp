#include "tests/kit/photobackup/PhotoBackupLedgerFixture.h"

#include <functional>
#include <thread>

namespace tovrin::testing {
namespace {

using PhotoBackupLedgerInventoryTest = PhotoBackupLedgerTest;

TEST_F(PhotoBackupLedgerInventoryTest, ANewAssetStartsAtRevisionOnePendingWithItsContentDate)
{
    ledger->recordAssetChanges({candidate("a", 5)}, {}, {}, device);
    EXPECT_EQ(asset("revision || ' ' || state || ' ' || inventoryGeneration", "a"), "1 0 0");
    EXPECT_EQ(asset("contentVersionDate = modificationDate AND modificationDate = " + std::to_string(baseDate + 5),
                    "a"),
              "1");
}

TEST_F(PhotoBackupLedgerInventoryTest, OnlyAModificationLaterByMoreThanAMillisecondStartsARevision)
{
    struct Case {
        double later;
        bool startsRevision;
    };
    const Case cases[] = {{-1, false}, {0, false}, {0.0005, false}, {0.001, false}, {0.002, true}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.later);
        std::string id = "asset" + std::to_string(c.later);
        planAsset(id, {id + "-key"});
        ledger->recordReceipt(id + "-key", 10);
        ASSERT_EQ(stateOf(id), State::uploaded);

        EXPECT_EQ(ledger->recordAssetChanges({}, {candidate(id, c.later)}, {}, device), c.startsRevision);
        if (c.startsRevision) {
            EXPECT_EQ(asset("revision || ' ' || state || ' ' || expectedResources || ' ' || uploadedBytes || ' ' || "
                            "(uploadedAt IS NULL) || (lastError IS NULL)",
                            id),
                      "2 0 0 0 11");
            EXPECT_EQ(asset("contentVersionDate", id), asset("modificationDate", id));
            EXPECT_EQ(asset("modificationDate > " + std::to_string(baseDate + 0.001), id), "1");
        } else {
            EXPECT_EQ(asset("revision || ' ' || state || ' ' || uploadedBytes", id), "1 2 10");
            EXPECT_EQ(asset("modificationDate = " + std::to_string(baseDate), id), "1");
        }
    }
}

TEST_F(PhotoBackupLedgerInventoryTest, ADeletedAssetReturnsWithANewRevisionWhateverItsDate)
{
    ledger->recordAssetChanges({candidate("a")}, {}, {}, device);
    ledger->markAssetDeleted(device, "a");
    EXPECT_TRUE(ledger->recordAssetChanges({candidate("a", -10)}, {}, {}, device));
    EXPECT_EQ(asset("revision || ' ' || state", "a"), "2 0");
}

TEST_F(PhotoBackupLedgerInventoryTest, AReplacementDeletesWhatItDoesNotListAndStoresTheToken)
{
    ledger->replaceInventory({candidate("a"), candidate("b"), candidate("c")}, device, {1});
    ledger->replaceInventory({candidate("b")}, "other", {9});
    ledger->replaceInventory({candidate("b")}, device, {2});
    EXPECT_EQ(ledger->assetStates(device), (std::map<std::string, State>{{"b", State::pending}}));
    EXPECT_EQ(ledger->changeToken(device), Ledger::Data{2});
    EXPECT_EQ(ledger->assetStates("other").size(), 1u);

    ledger->replaceInventory({}, device, {3});
    EXPECT_TRUE(ledger->assetStates(device).empty());
    EXPECT_EQ(ledger->changeToken(device), Ledger::Data{3});
}

TEST_F(PhotoBackupLedgerInventoryTest, AScanRecordsBatchesOnceAndDeletesWhatItDidNotSeeWhenItFinishes)
{
    ledger->replaceInventory({candidate("gone"), candidate("kept")}, device, {1});
    auto scan = ledger->beginInventoryScan(device, {7});
    EXPECT_EQ(ledger->beginInventoryScan(device, {8}), scan) << "beginning again returns the running scan";
    EXPECT_EQ(scan.generation, 2);
    EXPECT_EQ(scan.changeToken, Ledger::Data{7});

    ledger->recordAssetChanges({candidate("reported")}, {}, {}, device);
    EXPECT_EQ(ledger->recordInventoryBatch({candidate("kept"), candidate("new")}, device, scan.generation), 2);
    EXPECT_EQ(ledger->recordInventoryBatch({candidate("kept"), candidate("new")}, device, scan.generation), 0)
        << "a resent batch is skipped";
    EXPECT_EQ(ledger->recordInventoryBatch({}, device, 99), 0);
    EXPECT_EQ(ledger->recordInventoryBatch({candidate("twice"), candidate("twice", 1)}, device, scan.generation), 2);
    EXPECT_EQ(asset("revision", "twice"), "2") << "a repeated identifier is recorded in its given order";
    EXPECT_EQ(ledger->changeToken(device), Ledger::Data{1}) << "the token waits for the scan's end";

    EXPECT_THROW(ledger->finishInventoryScan(device, scan.generation + 1), Ledger::DatabaseError);
    ledger->finishInventoryScan(device, scan.generation);
    EXPECT_EQ(ledger->assetStates(device),
              (std::map<std::string, State>{
                  {"kept", State::pending}, {"new", State::pending}, {"twice", State::pending}}));
    EXPECT_EQ(ledger->changeToken(device), Ledger::Data{7});

    try {
        ledger->recordInventoryBatch({candidate("late")}, device, scan.generation);
        ADD_FAILURE() << "a batch after the scan's end was recorded";
    } catch (const Ledger::DatabaseError& error) {
        EXPECT_EQ(error, Ledger::DatabaseError(4, "Photo backup inventory scan is no longer current"));
    }
    EXPECT_EQ(asset("state", "late"), "no row");
}

TEST_F(PhotoBackupLedgerInventoryTest, AReplacementMakesARunningScanStaleSoFinishingItChangesNothing)
{
    ledger->replaceInventory({candidate("old")}, device, {1});
    auto scan = ledger->beginInventoryScan(device, {2});
    ledger->recordInventoryBatch({candidate("a")}, device, scan.generation);
    auto replacer = Ledger::open(url);
    ASSERT_TRUE(replacer);
    replacer->replaceInventory({candidate("a"), candidate("b")}, device, {3});

    auto expectNoLongerCurrent = [](const std::function<void()>& step) {
        try {
            step();
            ADD_FAILURE() << "the stale scan went on";
        } catch (const Ledger::DatabaseError& error) {
            EXPECT_EQ(error, Ledger::DatabaseError(4, "Photo backup inventory scan is no longer current"));
        }
    };
    expectNoLongerCurrent([&] { ledger->finishInventoryScan(device, scan.generation); });
    expectNoLongerCurrent([&] { ledger->recordInventoryBatch({candidate("c")}, device, scan.generation); });
    EXPECT_EQ(ledger->assetStates(device),
              (std::map<std::string, State>{{"a", State::pending}, {"b", State::pending}}));
    EXPECT_EQ(asset("revision", "b"), "1");
    EXPECT_EQ(ledger->changeToken(device), Ledger::Data{3});
    EXPECT_GT(ledger->beginInventoryScan(device, {4}).generation, scan.generation) << "a new scan can begin";
}

TEST_F(PhotoBackupLedgerInventoryTest, TwoLedgersBeginningTheSameScansAgreeOnEachOfThem)
{
    auto second = Ledger::open(url);
    ASSERT_TRUE(second);
    constexpr int devices = 40;
    std::vector<Ledger::InventoryScan> first(devices), other(devices);
    std::thread racer([&] {
        for (int index = 0; index < devices; ++index)
            other[index] = second->beginInventoryScan("device" + std::to_string(index), {2});
    });
    for (int index = 0; index < devices; ++index)
        first[index] = ledger->beginInventoryScan("device" + std::to_string(index), {1});
    racer.join();
    EXPECT_EQ(first, other);
}

TEST_F(PhotoBackupLedgerInventoryTest, ChangeReportsUpdateSingleAssetsAndTheToken)
{
    ledger->replaceInventory({candidate("a"), candidate("b")}, device, {1});
    ledger->applyLibraryChanges({candidate("c")}, {candidate("a", 1)}, {"b", "unknown"}, device, {2});
    EXPECT_EQ(ledger->assetStates(device),
              (std::map<std::string, State>{{"a", State::pending}, {"c", State::pending}}));
    EXPECT_EQ(asset("revision || ' ' || inventoryGeneration", "a"), "2 1");
    EXPECT_EQ(asset("inventoryGeneration", "c"), "0");
    EXPECT_EQ(ledger->changeToken(device), Ledger::Data{2});
}

TEST_F(PhotoBackupLedgerInventoryTest, AMetadataChangeKeepsTheRevisionAndWaitsWhileAScanRuns)
{
    ledger->recordAssetChanges({candidate("a")}, {}, {}, device);
    auto scan = ledger->beginInventoryScan(device, {});
    EXPECT_FALSE(ledger->recordAssetChanges({}, {}, {candidate("a", 5, 2)}, device));
    EXPECT_EQ(asset("mediaType || ' ' || (modificationDate = " + std::to_string(baseDate) + ")", "a"), "1 1");

    ledger->finishInventoryScan(device, scan.generation);
    ledger->recordAssetChanges({candidate("a")}, {}, {}, device); // back from deletion
    EXPECT_FALSE(ledger->recordAssetChanges({}, {}, {candidate("a", 5, 2)}, device));
    EXPECT_EQ(asset("revision || ' ' || mediaType || ' ' || (modificationDate = " + std::to_string(baseDate + 5) +
                        ") || (contentVersionDate = " + std::to_string(baseDate) + ")",
                    "a"),
              "2 2 11");
    EXPECT_TRUE(ledger->recordAssetChanges({}, {}, {candidate("new")}, device));
    EXPECT_FALSE(ledger->recordAssetChanges({}, {}, {}, device));
}

TEST_F(PhotoBackupLedgerInventoryTest, ResettingChangeTrackingForgetsTheTokenAndTheScan)
{
    ledger->replaceInventory({candidate("a")}, device, {1});
    auto scan = ledger->beginInventoryScan(device, {2});
    ledger->resetChangeTracking(device);
    EXPECT_EQ(ledger->changeToken(device), std::nullopt);
    EXPECT_THROW(ledger->finishInventoryScan(device, scan.generation), Ledger::DatabaseError);
    EXPECT_EQ(ledger->assetStates(device).size(), 1u);
}

}
}
