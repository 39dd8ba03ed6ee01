/*
 * Follows assets and their resources through the ledger's backup work: recorded, planned,
 * prepared, receipted, failed, retried and deleted. The two levels drive each other: a plan moves
 * its asset on from pending, a failed resource fails the asset, and the last receipt completes it,
 * so many tests change one level and read the other. Raw SQL reads show states as numbers: 0
 * pending, 1 prepared, 2 uploaded and 3 failed for both, and 4 for a deleted asset. A changed
 * asset gets the next revision, while rows planned for the earlier one stay behind, which is why
 * most rules here depend on the revision.
 */
#include "tests/kit/photobackup/PhotoBackupLedgerFixture.h"

#include "kit/photobackup/PhotoBackupStatistics.h"
#include "kit/photobackup/PhotoBackupWorkQuery.h"

#include "tests/support/ManualClock.h"

#include <boost/asio/io_context.hpp>

namespace tovrin::testing {
namespace {

using PhotoBackupLedgerWorkTest = PhotoBackupLedgerTest;
using Keys = std::set<std::string>;

// Keeps the order of the work list, so comparing the result checks the sorting as well as the
// selection.
std::vector<std::string> identifiers(const std::vector<PhotoBackupLedger::AssetWork>& work)
{
    std::vector<std::string> result;
    for (const auto& item : work)
        result.push_back(item.localIdentifier);
    return result;
}

TEST_F(PhotoBackupLedgerWorkTest, WorkIsPendingAssetsAndPreparedOnesWithAPendingResourceNewestFirst)
{
    // After the identifier come an offset whose change makes a new revision, the media type (1
    // photo, 2 video) and the offset in seconds that the work is sorted by.
    ledger->recordAssetChanges({candidate("old", 0, 1, 1), candidate("video", 0, 2, 2), candidate("new", 0, 1, 3)}, {},
                               {}, device);
    planAsset("taken", {"taken-1"}, 1, 4);
    // With its one resource prepared, "taken" has nothing pending and drops out of the work.
    // "half" below still has half-2 pending and stays in.
    ledger->markResourcesPrepared({"taken-1"});
    planAsset("half", {"half-1", "half-2"}, 1, 5);
    ledger->markResourcesPrepared({"half-1"});
    // At offset 6 this is the newest asset, so it would lead the list if deleted assets were not
    // left out.
    ledger->recordAssetChanges({candidate("gone", 0, 1, 6)}, {}, {}, device);
    ledger->markAssetDeleted(device, "gone");

    // Offsets 5, 3, 2 and 1 give this order. The two flags select photos and videos, and the last
    // argument limits the count.
    EXPECT_EQ(identifiers(ledger->nextAssetWork(device, true, true, 50)),
              (std::vector<std::string>{"half", "new", "video", "old"}));
    // The limit applies after sorting: of the photos half, new and old, the oldest is the one cut
    // off.
    EXPECT_EQ(identifiers(ledger->nextAssetWork(device, true, false, 2)), (std::vector<std::string>{"half", "new"}));
    EXPECT_EQ(identifiers(ledger->nextAssetWork(device, false, true, 50)), (std::vector<std::string>{"video"}));
    EXPECT_TRUE(ledger->nextAssetWork(device, true, true, 0).empty());
    EXPECT_TRUE(ledger->nextAssetWork(device, false, false, 50).empty());

    auto work = ledger->nextAssetWork(device, false, true, 1).at(0);
    // Media type 2 and revision 1, then the sorting date two seconds after the base date, and last
    // the date from the unchanged offset 0.
    EXPECT_EQ(work, (Ledger::AssetWork{"video", 2, 1, Date::fromSecondsSince1970(baseDate + 2),
                                       Date::fromSecondsSince1970(baseDate)}));
}

TEST_F(PhotoBackupLedgerWorkTest, TheWorkQueryWalksThePartialIndexWithoutSorting)
{
    // The query text is the one from the work query header, so the plan examined here follows any
    // change made to it.
    auto plan = inspector().prepare("EXPLAIN QUERY PLAN " + nextAssetWorkQuery(2));
    std::string details;
    // SQLite returns one row per plan step, with the readable description in column 3.
    while (plan.step())
        details += plan.requiredText(3) + "\n";
    EXPECT_NE(details.find("USING INDEX photo_assets_work"), std::string::npos) << details;
    // SQLite names a TEMP B-TREE when it has to sort rows itself. Without one, the order comes
    // straight from the index, and a small limit need not read the whole backlog.
    EXPECT_EQ(details.find("TEMP B-TREE"), std::string::npos) << details;
}

TEST_F(PhotoBackupLedgerWorkTest, APlanIsRecordedOnlyForAPendingOrPreparedAssetAtItsRevision)
{
    planAsset("a", {"a-1", "a-2"});
    EXPECT_EQ(asset("state || ' ' || expectedResources", "a"), "1 2");
    ledger->markResourcesPrepared({"a-1"});
    // The second plan names a-1 with a new file name and path, leaves out a-2 and adds a-3. The
    // result holds all three: a-1 unchanged and still prepared, a-2 kept, a-3 new and pending.
    ledger->recordResourcePlan(device, "a", 1, {{"a-1", "x", "/x.jpg"}, {"a-3", "y", "/y.jpg"}});
    EXPECT_EQ(ledger->resources(device, "a", 1),
              (std::vector<Ledger::ResourceWork>{{"a-1", "a-1.heic", "/photos/a-1.heic", 1},
                                                 {"a-2", "a-2.heic", "/photos/a-2.heic", 0},
                                                 {"a-3", "y", "/y.jpg", 0}}))
        << "a recorded key keeps its row and state";

    // Revision 0 is not the asset's current one, so this plan adds no row.
    ledger->recordResourcePlan(device, "a", 0, {{"stale", "s", "/s.jpg"}});
    planAsset("c", {"c-1"});
    // This receipt completes "c", and an uploaded asset takes no further plan. The four rows
    // counted below are a-1, a-2, a-3 and c-1.
    ledger->recordReceipt("c-1", 5);
    ledger->recordResourcePlan(device, "c", 1, {{"late", "l", "/l.jpg"}});
    EXPECT_EQ(value("SELECT count(*) FROM photo_resources"), "4");
}

// Keys a plan names can already have rows: of an earlier revision of the asset, or of the same
// revision planned again after a retry. Without a resource left to upload, nothing would ever
// offer or complete the asset, so the plan settles it.
TEST_F(PhotoBackupLedgerWorkTest, APlanWhoseResourcesAreAllUploadedCompletesTheAsset)
{
    asio::io_context loop;
    ManualClock clock(loop);
    // The half second must survive the change from milliseconds to stored seconds: 1750000000500
    // becomes 1750000000.5. The ledger is not handed the clock, yet its completion time follows
    // it.
    clock.setMillisecondsSince1970(1'750'000'000'500);
    planAsset("edited", {"e-1", "e-2"});
    ledger->recordReceipts({{"e-1", 10}, {"e-2", 20}});
    // The changed offset makes revision 2. Its plan names the two keys already uploaded for
    // revision 1, so the asset completes at once with 10 + 20 = 30 bytes.
    ledger->recordAssetChanges({}, {candidate("edited", 5)}, {}, device);
    ledger->recordResourcePlan(device, "edited", 2,
                               {{"e-1", "e-1.heic", "/e-1.heic"}, {"e-2", "e-2.heic", "/e-2.heic"}});
    EXPECT_EQ(asset("revision || ' ' || state || ' ' || uploadedBytes || ' ' || coalesce(uploadedAt, '-')", "edited"),
              "2 2 30 1750000000.5");

    planAsset("retried", {"r-1"});
    ledger->recordReceipt("r-1", 7);
    // Failing an uploaded asset and retrying it makes the asset pending but keeps the receipt of
    // r-1. Planning the same key again then completes it with the 7 bytes already there and clears
    // the error.
    ledger->markAssetFailed(device, "retried", 1, "interrupted");
    ledger->retryFailed(device, true, true);
    planAsset("retried", {"r-1"});
    EXPECT_EQ(asset("state || ' ' || uploadedBytes || ' ' || (lastError IS NULL)", "retried"), "2 7 1");

    // g-1 is uploaded but g-2 is new, so the asset is not settled and has to be offered as work.
    planAsset("grown", {"g-1"});
    ledger->recordReceipt("g-1", 3);
    ledger->recordAssetChanges({}, {candidate("grown", 5)}, {}, device);
    ledger->recordResourcePlan(device, "grown", 2, {{"g-1", "g-1.heic", "/g-1.heic"}, {"g-2", "g-2.aae", "/g-2.aae"}});
    EXPECT_EQ(identifiers(ledger->nextAssetWork(device, true, true, 10)), std::vector<std::string>{"grown"})
        << "a plan with a resource still to upload waits for it";
}

TEST_F(PhotoBackupLedgerWorkTest, APlanThatCannotBeUploadedFailsTheAssetWithTheReason)
{
    const std::string recordedElsewhere = "A resource of this asset is recorded for another asset or version "
                                          "and was not uploaded";
    ledger->recordAssetChanges({candidate("empty")}, {}, {}, device);
    // A plan without resources has nothing that a receipt could ever complete, so it fails the
    // asset instead of leaving it waiting.
    ledger->recordResourcePlan(device, "empty", 1, {});

    // m-1 was planned for revision 1 and never uploaded. Revision 2 cannot take over that row, so
    // its plan fails.
    planAsset("moved", {"m-1"});
    ledger->recordAssetChanges({}, {candidate("moved", 5)}, {}, device);
    ledger->recordResourcePlan(device, "moved", 2, {{"m-1", "m-1.heic", "/m-1.heic"}});

    // One unusable key is enough: g-2 is new and could be uploaded, but g-1 still belongs to
    // revision 1 without a receipt. With a receipt for g-1 the same plan is accepted, as the test
    // before shows.
    planAsset("grown", {"g-1"});
    ledger->recordAssetChanges({}, {candidate("grown", 5)}, {}, device);
    ledger->recordResourcePlan(device, "grown", 2, {{"g-1", "g-1.heic", "/g-1.heic"}, {"g-2", "g-2.aae", "/g-2.aae"}});

    // Here the shared key is uploaded, but for another asset on another device. A finished upload
    // counts for later revisions of its own asset, not for a different one.
    planAsset("elsewhere", {"shared"});
    ledger->recordReceipt("shared", 4);
    ledger->recordAssetChanges({candidate("copy")}, {}, {}, "device-2");
    ledger->recordResourcePlan("device-2", "copy", 1, {{"shared", "shared.heic", "/shared.heic"}});

    struct Case {
        const char* identifier;
        const char* deviceId;
        std::string failure;
    };
    const Case cases[] = {{"empty", device.c_str(), "This asset has no resources to back up"},
                          {"moved", device.c_str(), recordedElsewhere},
                          {"grown", device.c_str(), recordedElsewhere},
                          {"copy", "device-2", recordedElsewhere}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.identifier);
        // The leading 3 is the failed state, followed by the reason stored with it.
        EXPECT_EQ(asset("state || ' ' || coalesce(lastError, '-')", c.identifier), "3 " + c.failure);
    }
    EXPECT_TRUE(ledger->nextAssetWork(device, true, true, 10).empty());
    // In order: pending, prepared, uploaded photos, uploaded videos, failed, uploaded bytes. The
    // upload and its 4 bytes are those of "elsewhere", and "copy" is missing from the 3 failures
    // because it belongs to the other device.
    EXPECT_EQ(ledger->statistics(device, true, true), (PhotoBackupStatistics{0, 0, 1, 0, 3, 4}));
}

TEST_F(PhotoBackupLedgerWorkTest, ReceiptsAreAskedForWithLowerCaseExtensionsAtMost256AtATime)
{
    std::vector<std::string> keys;
    // Starting at 1000 gives all keys the same width, so text order and number order agree and
    // k1000 comes first either way.
    for (int index = 0; index < 300; ++index)
        keys.push_back("k" + std::to_string(1000 + index));
    planAsset("many", keys);
    ledger->recordAssetChanges({candidate("odd")}, {}, {}, device);
    ledger->recordResourcePlan(device, "odd", 1, {{"upper", "u", "/DCIM/IMG_1.JPG"}, {"bare", "b", "/DCIM/README"}});

    // Both the 302 planned resources and the requested 1000 exceed 256, so the size below is the
    // ledger's own cap.
    auto queries = ledger->resourcesAwaitingReceipt(device, true, true, 1000);
    EXPECT_EQ(queries.size(), 256u);
    EXPECT_EQ(queries.front(), (Ledger::ResourceReceiptQuery{"k1000", "heic"}));
    // A receipt takes its resource out of the queue, and the next question starts at k1001.
    ledger->recordReceipts({{"k1000", 1}});
    EXPECT_EQ(ledger->resourcesAwaitingReceipt(device, true, true, 1).front().resourceKey, "k1001");

    // The new inventory leaves "many" out, so its remaining keys are no longer asked about and
    // those of "odd" come into view.
    ledger->replaceInventory({candidate("odd")}, device, {});
    EXPECT_EQ(ledger->resourcesAwaitingReceipt(device, true, true, 10),
              (std::vector<Ledger::ResourceReceiptQuery>{{"upper", "jpg"}}))
        << "a path without an extension is skipped";
    EXPECT_TRUE(ledger->resourcesAwaitingReceipt(device, false, false, 10).empty());
}

TEST_F(PhotoBackupLedgerWorkTest, TheReceiptExtensionIsTheOneOfThePathsLastComponent)
{
    struct Case {
        const char* destinationPath;
        const char* extension;  // nothing: the resource is not asked about
    };
    // Trailing slashes are ignored, the last dot decides ("live.photo.heic" gives "heic"), and a
    // dot in a folder name does not count: "/DCIM.d/README" has no extension.
    const Case cases[] = {{"/DCIM/IMG_2.MOV/", "mov"}, {"/DCIM/IMG_3.jpg//", "jpg"}, {"/DCIM/live.photo.heic", "heic"},
                          {"/DCIM.d/README", nullptr},  {"/DCIM/README/", nullptr},   {"/", nullptr}};
    std::vector<Ledger::ResourcePlan> plans;
    std::vector<Ledger::ResourceReceiptQuery> expected;
    for (const auto& c : cases) {
        // The number is taken before the plan is added, so the keys run from key-0 to key-5 in
        // table order, and the expected queries can be compared as a list.
        std::string key = "key-" + std::to_string(plans.size());
        plans.push_back({key, "file", c.destinationPath});
        if (c.extension)
            expected.push_back({key, c.extension});
    }
    ledger->recordAssetChanges({candidate("a")}, {}, {}, device);
    ledger->recordResourcePlan(device, "a", 1, plans);
    EXPECT_EQ(ledger->resourcesAwaitingReceipt(device, true, true, 10), expected);
}

TEST_F(PhotoBackupLedgerWorkTest, AReceiptNeedsAByteCountFromOneTo2Pow40)
{
    struct Case {
        std::int64_t bytes;
        bool accepted;
    };
    // 2^40 is 1099511627776 bytes. The cases sit on both sides of each limit: 0 and 1, then the
    // maximum and one more.
    const std::int64_t most = std::int64_t(1) << 40;
    const Case cases[] = {{0, false}, {-1, false}, {1, true}, {most, true}, {most + 1, false}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.bytes);
        // The byte count is part of the key, so each case works on an asset of its own.
        std::string key = "key" + std::to_string(c.bytes);
        planAsset(key, {key});
        if (c.accepted) {
            ledger->recordReceipt(key, c.bytes);
            EXPECT_EQ(resource("state || ' ' || bytes", key), "2 " + std::to_string(c.bytes));
            EXPECT_EQ(asset("uploadedBytes", key), std::to_string(c.bytes));
        } else {
            EXPECT_THROW(ledger->recordReceipt(key, c.bytes), Ledger::ReceiptError);
            // One bad count refuses the whole batch, even with a valid entry ahead of it.
            EXPECT_THROW(ledger->recordReceipts({{"other", 1}, {key, c.bytes}}), Ledger::ReceiptError);
            EXPECT_EQ(resource("state", key), "0");
        }
    }
    planAsset("big", {"big-1", "big-2"});
    // The limit holds for one receipt, not for the sum: two of the maximum size give the asset
    // 2^41 bytes. The unknown key is passed over without an error.
    ledger->recordReceipts({{"big-1", most}, {"big-2", most}, {"no-such-key", 1}});
    EXPECT_EQ(asset("uploadedBytes", "big"), std::to_string(2 * most));
}

TEST_F(PhotoBackupLedgerWorkTest, TheLastReceiptOfTheCurrentRevisionCompletesTheAsset)
{
    asio::io_context loop;
    ManualClock clock(loop);
    clock.setMillisecondsSince1970(1'750'000'000'500);
    planAsset("a", {"a-1", "a-2"});
    // One failed resource fails the asset at once and hands it the reason. The receipt for a-2
    // does not lift that while a-1 is outstanding.
    ledger->markResourceFailed("a-1", "timed out");
    ledger->recordReceipt("a-2", 100);
    EXPECT_EQ(asset("state || ' ' || lastError", "a"), "3 timed out");
    // No retry is needed in between: the last missing receipt turns the failed asset into an
    // uploaded one, adds up 100 + 50 bytes and clears the error.
    ledger->recordReceipt("a-1", 50);
    EXPECT_EQ(asset("state || ' ' || uploadedBytes || ' ' || uploadedAt || ' ' || (lastError IS NULL)", "a"),
              "2 150 1750000000.5 1");
    EXPECT_EQ(ledger->assetRecord(device, "a"),
              (Ledger::AssetRecord{State::uploaded, Date::fromSecondsSince1970(baseDate), 150}));

    // From here the asset is at revision 2 and pending, while both resource rows still belong to
    // revision 1.
    ledger->recordAssetChanges({}, {candidate("a", 10)}, {}, device);
    ledger->resetResource("a-1");
    ledger->markResourceFailed("a-2", "late");
    EXPECT_EQ(resource("state", "a-2"), "2") << "an uploaded resource stays uploaded";
    ledger->recordReceipt("a-1", 7);
    EXPECT_EQ(resource("state", "a-1"), "2");
    EXPECT_EQ(asset("revision || ' ' || state", "a"), "2 0") << "an older revision's receipt leaves the asset";
}

TEST_F(PhotoBackupLedgerWorkTest, RetryingFailuresOfOneMediaTypeKeepsUploadedResources)
{
    planAsset("photo", {"p-1", "p-2"}, 1);
    planAsset("video", {"v-1"}, 2);
    ledger->recordReceipt("p-1", 3);
    ledger->markResourceFailed("p-2", "refused");
    ledger->markResourceFailed("v-1", "refused");
    // The reset makes the resource pending but leaves the asset failed. The asset has to go
    // through retryFailed before it is pending again.
    ledger->resetResource("p-2");
    EXPECT_EQ(stateOf("photo"), State::failed) << "a reset never clears a failure by itself";

    ledger->retryFailed(device, true, false);
    EXPECT_EQ(stateOf("photo"), State::pending);
    EXPECT_EQ(stateOf("video"), State::failed);
    // The three states are joined as text: p-1 stays uploaded (2), p-2 is pending (0), and v-1 is
    // still failed (3) because videos were not selected.
    EXPECT_EQ(resource("state", "p-1") + resource("state", "p-2") + resource("state", "v-1"), "203");
    ledger->retryFailed(device, false, true);
    EXPECT_EQ(resource("state || ' ' || (lastError IS NULL)", "v-1"), "0 1");
}

TEST_F(PhotoBackupLedgerWorkTest, MarkingAnAssetFailedLeavesADeletedAssetDeleted)
{
    planAsset("kept", {});
    ledger->recordAssetChanges({candidate("gone")}, {}, {}, device);
    ledger->markAssetDeleted(device, "gone");
    ledger->markAssetFailed(device, "kept", 1, "unreadable");
    ledger->markAssetFailed(device, "gone", 1, "unreadable");
    // The asset is at revision 1, so this failure is dropped and the earlier reason stays.
    ledger->markAssetFailed(device, "kept", 2, "wrong revision");
    EXPECT_EQ(asset("state || ' ' || lastError", "kept"), "3 unreadable");
    EXPECT_EQ(asset("state", "gone"), "4");
    EXPECT_EQ(ledger->statistics(device, true, true).failedCount, 1);
}

TEST_F(PhotoBackupLedgerWorkTest, ResourcesMoveBetweenPendingAndPreparedOnlyForTheirCurrentRevision)
{
    planAsset("a", {"a-1", "a-2", "a-3"});
    planAsset("v", {"v-1"}, 2);
    // The key "missing" has no row and is passed over here and in the lookups below.
    ledger->markResourcesPrepared({"a-1", "a-2", "v-1", "missing"});
    ledger->recordReceipt("a-3", 1);
    EXPECT_EQ(ledger->uploadedResourceKeys({"a-1", "a-3", "missing"}), Keys{"a-3"});
    // v-1 is prepared as well, but the flags select photos alone.
    EXPECT_EQ(ledger->activeResourceKeys({"a-1", "v-1", "missing"}, device, true, false), Keys{"a-1"});

    // The keys passed here are the ones to keep. a-1 is not among them and becomes pending, a-2 is
    // named and stays prepared, and v-1 stays because videos are not selected.
    ledger->resetPreparedResources(device, {"a-2"}, true, false);
    EXPECT_EQ(resource("state", "a-1") + resource("state", "a-2") + resource("state", "v-1"), "011");
    // A prepared resource goes back to pending, but a receipt is final: a-3 remains uploaded.
    ledger->markResourcesPending({"a-2", "a-3"});
    EXPECT_EQ(resource("state", "a-2") + resource("state", "a-3"), "02");

    ledger->recordAssetChanges({}, {candidate("a", 1)}, {}, device);
    EXPECT_TRUE(ledger->activeResourceKeys({"a-1"}, device, true, true).empty()) << "an old revision is inactive";
}

TEST_F(PhotoBackupLedgerWorkTest, StatisticsCountTheSelectedTypesAndEveryUploadedAsset)
{
    ledger->recordAssetChanges({candidate("queued"), candidate("queued-video", 0, 2)}, {}, {}, device);
    planAsset("prepared", {"p-1"});
    planAsset("photo", {"ph-1"});
    planAsset("video", {"vi-1"}, 2);
    planAsset("failed", {"f-1"});
    planAsset("deleted", {"d-1"});
    // The deleted asset's 40 bytes must not show up in the totals, which come to 10 + 20 = 30.
    ledger->recordReceipts({{"ph-1", 10}, {"vi-1", 20}, {"d-1", 40}});
    ledger->markResourceFailed("f-1", "no");
    ledger->markAssetDeleted(device, "deleted");

    // The pending, prepared and failed counts follow the media flags. The two uploaded counts and
    // the bytes do not, so they stay at 1, 1 and 30 even with both flags off.
    EXPECT_EQ(ledger->statistics(device, true, true), (PhotoBackupStatistics{2, 1, 1, 1, 1, 30}));
    EXPECT_EQ(ledger->statistics(device, false, true), (PhotoBackupStatistics{1, 0, 1, 1, 0, 30}));
    EXPECT_EQ(ledger->statistics(device, false, false), (PhotoBackupStatistics{0, 0, 1, 1, 0, 30}));
    EXPECT_EQ(ledger->statistics("nobody", true, true), PhotoBackupStatistics{});
}

TEST_F(PhotoBackupLedgerWorkTest, LookupsLeaveDeletedAssetsOutAndRefuseUnknownStates)
{
    ledger->recordAssetChanges({candidate("a"), candidate("gone")}, {}, {}, device);
    ledger->markAssetDeleted(device, "gone");
    EXPECT_EQ(ledger->assetRecord(device, "gone"), std::nullopt);
    EXPECT_EQ(ledger->assetRecords(device).size(), 1u);

    // The ledger offers no way to store such a state, so it is written past it by SQL. The known
    // states end at 4.
    inspector().execute("UPDATE photo_assets SET state = 9 WHERE localIdentifier = 'a'");
    try {
        ledger->assetRecord(device, "a");
        ADD_FAILURE() << "an unknown state was read";
    } catch (const Ledger::DatabaseError& error) {
        // 11 is SQLITE_CORRUPT: the ledger reports the unreadable row itself, in the form it uses
        // for errors from SQLite.
        EXPECT_EQ(error, Ledger::DatabaseError(11, "Photo backup asset has an invalid state"));
    }
    // One unreadable row fails the whole listing instead of being left out of it.
    EXPECT_THROW(ledger->assetStates(device), Ledger::DatabaseError);
}

}
}
