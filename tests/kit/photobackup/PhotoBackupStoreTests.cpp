/*
 * Checks the store that keeps the backup's configuration, last snapshot and two retry markers as
 * files in one shared folder. The store works through static calls and fixes its folder once per
 * process, so the fixture sets up a temporary home first and then empties the same folder before
 * each test. The tests write through the store or plant raw text, and compare both what the store
 * reads back and what lies on disk. The last one turns the backup off and checks what survives.
 */
#include "kit/photobackup/PhotoBackupStore.h"

#include "kit/photobackup/PhotoBackupSharedFiles.h"

#include "tests/support/ManualClock.h"
#include "tests/support/TemporaryHome.h"

#include <gtest/gtest.h>

#include <fstream>
#include <sstream>

namespace tovrin {
namespace {

namespace fs = std::filesystem;

// The store keeps the folder it made at its first use for the whole process, so every test of
// the store shares one home; each test starts with an empty folder.
class PhotoBackupStoreTest : public ::testing::Test {
protected:
    // Makes the temporary home before the first call to the store, which would otherwise settle on
    // the folder of the real home.
    static void SetUpTestSuite() { storeHome(); }

    void SetUp() override
    {
        ASSERT_NE(PhotoBackupStore::sharedFiles(), nullptr);
        directory = PhotoBackupStore::sharedFiles()->directory();
        // Removes the entries but keeps the folder itself, since the store will not make it a
        // second time.
        for (const auto& entry : fs::directory_iterator(directory))
            fs::remove_all(entry.path());
    }

    // Created on the first call and kept until the process ends, so the folder held by the store
    // does not vanish between tests.
    static testing::TemporaryHome& storeHome()
    {
        static testing::TemporaryHome home;
        return home;
    }

    void put(const char* fileName, std::string_view contents) const { std::ofstream(directory / fileName) << contents; }

    std::string contentsOf(const char* fileName) const
    {
        std::stringstream contents;
        contents << std::ifstream(directory / fileName).rdbuf();
        return contents.str();
    }

    // Everything but the address is fixed and valid, so a refusal can be put down to the address.
    static PhotoBackupConfiguration configuration(std::string uploadBaseURL)
    {
        return {"device-1", std::move(uploadBaseURL), {"source-1", "0", "Ada's phone"}, true, true, false};
    }

    fs::path directory;
};

TEST_F(PhotoBackupStoreTest, LivesInTheGroupContainer)
{
    // Other tests may have moved HOME since the folder was made; compare with the store's home.
    auto container = directory.parent_path().parent_path().parent_path();
    EXPECT_EQ(container.filename(), "group.com.tovrin.app.photos");
    EXPECT_EQ(container.lexically_relative(storeHome().path()).begin()->string(), ".local");
    // The three parent steps above undo exactly these three parts: Tovrin, Application Support and
    // Library.
    EXPECT_EQ(directory.lexically_relative(container), fs::path("Library/Application Support/Tovrin"));
    EXPECT_EQ(PhotoBackupStore::databaseURL(), directory / "photo-backup.sqlite");
}

TEST_F(PhotoBackupStoreTest, AnInvalidConfigurationIsRefusedAndTheOldFileKept)
{
    auto valid = configuration("http://100.64.0.9:7000");
    ASSERT_TRUE(PhotoBackupStore::saveConfiguration(valid));
    auto written = contentsOf("configuration.json");
    for (const char* address : {"https://100.64.0.9:7000", "http://100.128.0.1", "http://192.168.1.2"}) {
        EXPECT_FALSE(PhotoBackupStore::saveConfiguration(configuration(address))) << address;
        // Compares the raw text, so even a rewrite with other contents that still decoded would be
        // noticed.
        EXPECT_EQ(contentsOf("configuration.json"), written);
    }
    EXPECT_EQ(PhotoBackupStore::readConfiguration(), PhotoBackupStore::ConfigurationRead::found(valid));
    EXPECT_EQ(PhotoBackupStore::loadConfiguration(), valid);
}

TEST_F(PhotoBackupStoreTest, ConfigurationReadsSeparateMissingFromUnavailable)
{
    EXPECT_EQ(PhotoBackupStore::readConfiguration(), PhotoBackupStore::ConfigurationRead::missing());
    put("configuration.json", "{\"deviceId\":");
    EXPECT_EQ(PhotoBackupStore::readConfiguration(), PhotoBackupStore::ConfigurationRead::unavailable());
    // Loading folds missing and unavailable into one empty result; a caller that must tell them
    // apart has to use the read.
    EXPECT_EQ(PhotoBackupStore::loadConfiguration(), std::nullopt);
    // Well-formed JSON without the required fields counts as damaged, not as missing.
    put("configuration.json", R"({"deviceId":"device-1"})");
    EXPECT_EQ(PhotoBackupStore::readConfiguration(), PhotoBackupStore::ConfigurationRead::unavailable());
    fs::remove(directory / "configuration.json");
    EXPECT_EQ(PhotoBackupStore::readConfiguration(), PhotoBackupStore::ConfigurationRead::missing());
}

TEST_F(PhotoBackupStoreTest, SnapshotFallsBackToTheOneDisabledSnapshot)
{
    auto first = PhotoBackupStore::loadSnapshot();
    EXPECT_EQ(first, PhotoBackupSnapshot::disabled());
    // The fallback is not stamped anew at each load, so a caller that compares snapshots sees no
    // false change.
    EXPECT_EQ(PhotoBackupStore::loadSnapshot().updatedAt, first.updatedAt);
    // An unknown phase makes the file undecodable, which leads to the same fallback as having no
    // file.
    put("snapshot.json", R"({"phase":"sleeping","updatedAt":1})");
    EXPECT_EQ(PhotoBackupStore::loadSnapshot(), PhotoBackupSnapshot::disabled());

    PhotoBackupSnapshot stored{PhotoBackupPhase::upToDate, std::nullopt, std::nullopt,
                               Date::fromSecondsSinceReferenceDate(786000000.25), "source-1", std::nullopt};
    PhotoBackupStore::saveSnapshot(stored);
    EXPECT_EQ(PhotoBackupStore::loadSnapshot(), stored);
}

TEST_F(PhotoBackupStoreTest, TheStorageMarkerClearsWhateverItHolds)
{
    EXPECT_FALSE(PhotoBackupStore::isStorageRetryRequested("a"));
    ASSERT_TRUE(PhotoBackupStore::requestStorageRetry("a"));
    // The marker is a bare JSON string that holds the identifier of the request.
    EXPECT_EQ(contentsOf("storage-retry.json"), "\"a\"");
    EXPECT_FALSE(PhotoBackupStore::isStorageRetryRequested("b"));
    // Identifiers are compared exactly, including case.
    EXPECT_FALSE(PhotoBackupStore::isStorageRetryRequested("A"));
    EXPECT_TRUE(PhotoBackupStore::isStorageRetryRequested("a"));
    // Takes no identifier, unlike the recovery marker: whichever request is stored is removed.
    PhotoBackupStore::clearStorageRetry();
    EXPECT_FALSE(PhotoBackupStore::isStorageRetryRequested("a"));
    EXPECT_FALSE(fs::exists(directory / "storage-retry.json"));
}

TEST_F(PhotoBackupStoreTest, TheRecoveryMarkerClearsOnlyForItsIdentifier)
{
    ASSERT_TRUE(PhotoBackupStore::requestRecoveryRetry("a"));
    // There is one file for the marker, so this request replaces the one for a. The quote in the
    // identifier checks the escaping as well.
    ASSERT_TRUE(PhotoBackupStore::requestRecoveryRetry("b\"c"));
    EXPECT_EQ(contentsOf("recovery-retry.json"), R"("b\"c")");
    // The marker now belongs to a newer request, so finishing the old one must not remove it.
    PhotoBackupStore::clearRecoveryRetry("a");
    EXPECT_TRUE(PhotoBackupStore::isRecoveryRetryRequested("b\"c"));
    PhotoBackupStore::clearRecoveryRetry("b\"c");
    EXPECT_FALSE(fs::exists(directory / "recovery-retry.json"));

    // The file holds the same characters as the identifier but is not JSON, so it does not match
    // and is not cleared.
    put("recovery-retry.json", "not json");
    PhotoBackupStore::clearRecoveryRetry("not json");
    EXPECT_TRUE(fs::exists(directory / "recovery-retry.json")) << "an unreadable marker is left in place";
    EXPECT_FALSE(PhotoBackupStore::isRecoveryRetryRequested("not json"));
}

TEST_F(PhotoBackupStoreTest, DisableKeepsOnlyADisabledSnapshotOfTheLastSource)
{
    asio::io_context loop;
    testing::ManualClock clock{loop};
    // Ends in half a second, so the time expected below, 1'765'800'000.5, shows that milliseconds
    // are kept.
    clock.setMillisecondsSince1970(1'765'800'000'500);
    const PhotoBackupStatistics statistics{3, 2, 10, 4, 1, 123456789};
    ASSERT_TRUE(PhotoBackupStore::saveConfiguration(configuration("http://100.64.0.9")));
    ASSERT_TRUE(PhotoBackupStore::requestStorageRetry("a"));
    ASSERT_TRUE(PhotoBackupStore::requestRecoveryRetry("b"));
    // Fills every field, with a time far from the clock's, so it shows which ones are dropped,
    // kept or stamped anew.
    PhotoBackupStore::saveSnapshot({PhotoBackupPhase::uploading, PhotoBackupIssue::insufficientStorage, "Disk full",
                                    Date::fromSecondsSinceReferenceDate(1000), "source-1", statistics});

    PhotoBackupStore::disable();

    // The issue and its message go and the time is the moment of disabling, while the source and
    // its statistics stay.
    EXPECT_EQ(PhotoBackupStore::loadSnapshot(),
              (PhotoBackupSnapshot{PhotoBackupPhase::disabled, std::nullopt, std::nullopt,
                                   Date::fromSecondsSince1970(1'765'800'000.5), "source-1", statistics}));
    // Missing, not unavailable: the configuration file is deleted rather than emptied.
    EXPECT_EQ(PhotoBackupStore::readConfiguration(), PhotoBackupStore::ConfigurationRead::missing());
    for (const char* marker : {"storage-retry.json", "recovery-retry.json"})
        EXPECT_FALSE(fs::exists(directory / marker)) << marker;
}

}
}
