/*
 * Checks the ledger's database from outside: the schema and journal mode it sets up, what outlives
 * a closed ledger, which files it declines to open, and what a failed operation leaves in the
 * tables. The tests act through the ledger and then read back through the ledger itself, by raw
 * SQL or from the file's bytes, so both the reported and the stored form are pinned. Tests that
 * need a foreign or locked database build it under another name in the same temporary home and
 * open it with a ledger of its own.
 */
#include "tests/kit/photobackup/PhotoBackupLedgerFixture.h"

#include <fstream>
#include <iterator>

namespace tovrin::testing {
namespace {

std::string contentsOf(const std::filesystem::path& path)
{
    std::ifstream file(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(file), {});
}

using PhotoBackupLedgerDatabaseTest = PhotoBackupLedgerTest;

TEST_F(PhotoBackupLedgerDatabaseTest, AFreshFolderGetsTheWholeSchemaUnderWriteAheadLogging)
{
    EXPECT_EQ(value("PRAGMA journal_mode"), "wal");
    EXPECT_EQ(value("PRAGMA user_version"), "2");
    EXPECT_EQ(value("SELECT group_concat(name, ' ') FROM (SELECT name FROM sqlite_master WHERE name NOT LIKE "
                    "'sqlite_%' ORDER BY name)"),
              "photo_assets photo_assets_work photo_inventory_scans photo_metadata photo_resources "
              "photo_resources_asset");
}

TEST_F(PhotoBackupLedgerDatabaseTest, ALaterLedgerOnTheSameFileFindsTheRecords)
{
    ledger->replaceInventory({candidate("a")}, device, {1, 2, 3});
    // The first ledger has to be gone before the file is opened again, so that the records can
    // come from nothing but the file.
    ledger.reset();
    auto reopened = Ledger::open(url);
    ASSERT_TRUE(reopened);
    EXPECT_EQ(reopened->changeToken(device), (Ledger::Data{1, 2, 3}));
    EXPECT_EQ(reopened->assetStates(device).at("a"), State::pending);
}

TEST_F(PhotoBackupLedgerDatabaseTest, AnUnknownSchemaVersionGivesNoLedgerAndLeavesTheFileUntouched)
{
    // The current version is 2, so 1 and 3 cover one older and one newer file.
    for (int version : {1, 3}) {
        auto other = home.path() / ("version-" + std::to_string(version) + ".sqlite");
        {
            // The inner scope closes this connection, so the bytes read next are those of a
            // finished file.
            auto db = SQLiteConnection::open(other);
            db->execute("CREATE TABLE notes (text TEXT); INSERT INTO notes VALUES ('kept'); PRAGMA user_version = " +
                        std::to_string(version));
        }
        auto before = contentsOf(other);
        EXPECT_FALSE(Ledger::open(other)) << version;
        EXPECT_EQ(contentsOf(other), before) << version;
        // Write-ahead logging is recorded in the database file itself. Still finding "delete"
        // shows that the version was checked before the journal mode was changed.
        EXPECT_EQ(SQLiteConnection::open(other)->queryText("PRAGMA journal_mode"), "delete") << version;
    }
}

TEST_F(PhotoBackupLedgerDatabaseTest, AWriteLockHeldByAnotherConnectionMakesOpeningFailAfterTheRetries)
{
    auto other = home.path() / "locked.sqlite";
    auto holder = SQLiteConnection::open(other);
    // BEGIN IMMEDIATE takes the write lock at once, whereas a plain BEGIN would hold no lock until
    // its first statement.
    holder->execute("BEGIN IMMEDIATE");
    EXPECT_FALSE(Ledger::open(other));
    holder->execute("ROLLBACK");
    // The same path opens once the lock is gone, so the refusal above came from the lock and not
    // from the file.
    EXPECT_TRUE(Ledger::open(other));
}

TEST_F(PhotoBackupLedgerDatabaseTest, AnEmptyChangeTokenIsStoredAsAZeroLengthBlob)
{
    ledger->replaceInventory({}, device, {});
    EXPECT_EQ(ledger->changeToken(device), Ledger::Data{});
    // A stored NULL would make length() and with it the whole concatenation NULL, so "blob0"
    // proves an empty blob and not a missing value.
    EXPECT_EQ(value("SELECT typeof(value) || length(value) FROM photo_metadata"), "blob0");

    // A scan is the second way to store a token: it is handed over at the start and must still be
    // empty after the finish.
    auto scan = ledger->beginInventoryScan(device, {});
    EXPECT_EQ(scan.changeToken, Ledger::Data{});
    ledger->finishInventoryScan(device, scan.generation);
    EXPECT_EQ(ledger->changeToken(device), Ledger::Data{});
}

TEST_F(PhotoBackupLedgerDatabaseTest, TextIsBoundWholeNeverSplicedIntoTheStatement)
{
    // The middle identifier is given its length because a C string would end at the NUL. If
    // binding stopped there too, it would collapse into the third, "a", and leave two rows instead
    // of three.
    const std::string identifiers[] = {"it's'; DROP TABLE photo_assets; --", std::string("a\0b", 3),
                                       std::string("a")};
    std::vector<Candidate> candidates;
    for (const auto& identifier : identifiers)
        candidates.push_back(candidate(identifier));
    ledger->replaceInventory(candidates, "device's", {});
    auto states = ledger->assetStates("device's");
    EXPECT_EQ(states.size(), 3u);
    for (const auto& identifier : identifiers)
        EXPECT_TRUE(states.contains(identifier));
}

TEST_F(PhotoBackupLedgerDatabaseTest, AFailedOperationLeavesNothingBehindAndReportsSQLitesError)
{
    ledger->replaceInventory({candidate("a")}, device, {1});
    planAsset("b", {"b-1", "b-2"});
    // The triggers let the first row of each batch through and refuse the second. RAISE(ABORT)
    // undoes just the statement that hit it, so the earlier row disappears only if the ledger
    // rolls back the whole operation.
    inspector().execute("CREATE TRIGGER refuse BEFORE INSERT ON photo_assets WHEN NEW.localIdentifier = 'bad' "
                        "BEGIN SELECT RAISE(ABORT, 'refused'); END;"
                        "CREATE TRIGGER refuseReceipt BEFORE UPDATE ON photo_resources WHEN NEW.resourceKey = 'b-2' "
                        "BEGIN SELECT RAISE(ABORT, 'no receipt'); END");
    try {
        ledger->replaceInventory({candidate("new"), candidate("bad")}, device, {2});
        ADD_FAILURE() << "the refused insert was not reported";
    } catch (const Ledger::DatabaseError& error) {
        // 19 is SQLITE_CONSTRAINT, the code SQLite gives for RAISE(ABORT), and the message is the
        // trigger's own text.
        EXPECT_EQ(error, Ledger::DatabaseError(19, "refused"));
    }
    EXPECT_EQ(asset("state", "new"), "no row");
    EXPECT_EQ(asset("state", "a"), "0");
    EXPECT_EQ(ledger->changeToken(device), Ledger::Data{1});

    // The receipt for b-1 passes the trigger, yet b-1 must be pending again because b-2 was
    // refused in the same batch.
    EXPECT_THROW(ledger->recordReceipts({{"b-1", 5}, {"b-2", 5}}), Ledger::DatabaseError);
    EXPECT_EQ(resource("state", "b-1"), "0");
    ledger->recordReceipt("b-1", 5);
    EXPECT_EQ(resource("state", "b-1"), "2") << "the ledger works on after a rollback";
}

TEST(PhotoBackupLedgerErrorTest, ADatabaseErrorDescribesItselfWithCodeAndMessage)
{
    PhotoBackupLedger::DatabaseError error(17, "Unsupported photo backup schema version 3");
    EXPECT_STREQ(error.what(), "Photo backup database error (17): Unsupported photo backup schema version 3");
    // The stored numbers end at 4, so 5 and -1 lie just outside the range on either side and map
    // to no state.
    EXPECT_EQ(PhotoBackupLedger::assetState(4), PhotoBackupLedger::AssetState::deleted);
    EXPECT_EQ(PhotoBackupLedger::assetState(5), std::nullopt);
    EXPECT_EQ(PhotoBackupLedger::assetState(-1), std::nullopt);
}

}
}
