/*
 * Checks how Config loads, changes and stores saved devices in config.json, and what it does when
 * the file or the disk fails. A load returns a Config together with an optional issue; the Config
 * remembers whether it may write, and each change goes to disk before it shows in memory. A
 * damaged file is moved aside so that a fresh one can be written, while one that can't be read or
 * moved blocks writing. FaultyFileSystem sits between Config and the disk, where it counts
 * operations and makes chosen ones fail.
 */
#include "kit/devices/Config.h"

#include "platform/bundle/Bundle.h"
#include "platform/files/Files.h"
#include "tests/support/FaultyFileSystem.h"
#include "tests/support/TemporaryHome.h"

#include <gtest/gtest.h>

#include <fstream>
#include <regex>
#include <sstream>

namespace tovrin {
namespace {

namespace fs = std::filesystem;
using testing::FaultyFileSystem;
using Issue = Config::StorageIssue;

// Fills in a whole record, so that a comparison after a reload covers the fields with fixed values
// and the empty optional ones as well.
SavedDevice device(const std::string& id, const std::string& host = "tovrin.local")
{
    return SavedDevice{
        .id = id,
        .name = "Tovrin",
        .host = host,
        .addresses = {"192.168.1.20"},
        .model = "Tovrin Kelpa",
        .userName = std::nullopt,
        .wallpaperId = std::nullopt,
        .accountProfiles = std::nullopt,
        .lastAccountId = std::nullopt,
        .browserConnection = BrowserConnectionPreference::automatic,
        .dashboardUsesHTTPS = false,
        .suppressHTTPSRequiredAppWarning = std::nullopt,
    };
}

std::string contentsOf(const fs::path& path)
{
    std::ifstream file(path);
    std::stringstream contents;
    contents << file.rdbuf();
    return contents.str();
}

// Goes straight to the platform's files and around FaultyFileSystem, so preparing a test neither
// raises its counters nor meets its failures.
void writeFile(const fs::path& path, std::string_view contents)
{
    fs::create_directories(path.parent_path());
    platform::files::replaceAtomically(path, contents);
}

std::vector<fs::path> quarantinedFiles(const fs::path& folder)
{
    // The moved file carries a UUID in upper-case hex in its name. regex_match has to cover the
    // whole name, so config.json itself and files with extra endings are left out.
    static const std::regex name(R"(config\.corrupt-[0-9A-F]{8}-[0-9A-F]{4}-[0-9A-F]{4}-[0-9A-F]{4}-[0-9A-F]{12}\.json)");
    std::vector<fs::path> found;
    for (const auto& entry : fs::directory_iterator(folder)) {
        if (std::regex_match(entry.path().filename().string(), name))
            found.push_back(entry.path());
    }
    return found;
}

constexpr std::string_view validFile = R"({"savedDevices":{"device-1":{"id":"device-1","name":"Tovrin",
    "host":"tovrin.local","addresses":["192.168.1.20"],"model":"Tovrin Kelpa"}}})";

class ConfigTest : public ::testing::Test {
protected:
    // Members are built in the order of their declaration. The home has to come before
    // defaultFile, whose path is looked up while the temporary home is in force.
    testing::TemporaryHome home;
    fs::path defaultFile = platform::files::applicationSupportDirectory() / "Tovrin" / "config.json";
    // Shared with the Config under test, so a test can set or clear a failure after loading.
    std::shared_ptr<FaultyFileSystem> files = std::make_shared<FaultyFileSystem>();
};

TEST_F(ConfigTest, SavedDevicesSurviveAReloadInAPrettySortedFile)
{
    auto loaded = Config::load(files);
    EXPECT_EQ(loaded.issue, std::nullopt);
    EXPECT_EQ(loaded.config.fileURL(), defaultFile);
    EXPECT_TRUE(loaded.config.allowsWrites());
    EXPECT_FALSE(fs::exists(defaultFile.parent_path())) << "loading alone creates nothing";

    auto config = loaded.config;
    // Saved in the opposite order, so finding "device-1" first in the text shows that keys are
    // sorted and not kept in order of arrival.
    config.save(device("device-2", "tovrin-2.local"));
    config.save(device("device-1"));
    auto text = contentsOf(defaultFile);
    EXPECT_LT(text.find("\"device-1\""), text.find("\"device-2\""));
    EXPECT_LT(text.find("\"addresses\""), text.find("\"browserConnection\""));
    EXPECT_LT(text.find("\"host\""), text.find("\"id\""));
    // Four spaces are two levels of indentation by two: one for "savedDevices" and one for the
    // device's key.
    EXPECT_NE(text.find("\n    \"device-1\": {"), std::string::npos) << text;

    auto reloaded = Config::load(files);
    EXPECT_EQ(reloaded.issue, std::nullopt);
    EXPECT_EQ(reloaded.config.savedDevices(), config.savedDevices());
    EXPECT_EQ(reloaded.config.savedDevices().at("device-1"), device("device-1"));
}

TEST_F(ConfigTest, TheGroupContainerHoldsItsOwnFile)
{
    writeFile(defaultFile, validFile);
    auto loaded = Config::load(platform::bundle::applicationGroupIdentifier, files);
    EXPECT_EQ(loaded.issue, std::nullopt);
    EXPECT_TRUE(loaded.config.savedDevices().empty()) << "the default location is not read";
    auto expected = *platform::files::containerDirectory(platform::bundle::applicationGroupIdentifier) / "Library"
        / "Application Support" / "Tovrin" / "config.json";
    EXPECT_EQ(loaded.config.fileURL(), expected);
    loaded.config.save(device("device-2"));
    EXPECT_TRUE(fs::is_regular_file(expected));
    EXPECT_EQ(contentsOf(defaultFile), validFile);
}

TEST_F(ConfigTest, WithoutAContainerNothingIsReadOrWritten)
{
    writeFile(defaultFile, "damaged");
    // An identifier with slashes yields no container. The damaged file at the default path would
    // be moved aside if it were read, so its staying in place, together with the zero counters,
    // shows that the load does not fall back to it.
    auto loaded = Config::load("no/plain/name", files);
    EXPECT_EQ(loaded.issue, Issue::protectedContainerUnavailable);
    EXPECT_EQ(loaded.config.fileURL(), defaultFile);
    EXPECT_FALSE(loaded.config.allowsWrites());
    EXPECT_TRUE(loaded.config.savedDevices().empty());
    EXPECT_THROW(loaded.config.save(device("device-1")), Issue);
    EXPECT_EQ(files->reads + files->writes + files->moves, 0);
    EXPECT_EQ(contentsOf(defaultFile), "damaged");
}

TEST_F(ConfigTest, EmptyMapLoadsWithoutIssueAndRemovingTheLastDeviceWritesAnEmptyMap)
{
    writeFile(defaultFile, R"({"savedDevices":{}})");
    auto loaded = Config::load(files);
    EXPECT_EQ(loaded.issue, std::nullopt);
    EXPECT_TRUE(loaded.config.savedDevices().empty());

    loaded.config.save(device("device-1"));
    loaded.config.remove("device-1");
    EXPECT_TRUE(loaded.config.savedDevices().empty());
    // Compared as parsed JSON, so the layout of the file does not matter. The file stays, with an
    // empty map, when the last device goes.
    EXPECT_EQ(json::Json::parse(contentsOf(defaultFile)), json::Json::parse(R"({"savedDevices":{}})"));
}

TEST_F(ConfigTest, RecordsAreFoundByTheirKeyEvenWhenItIsNotTheirId)
{
    // The keys differ from the ids on purpose. The file also has an unknown member and leaves out
    // optional fields, and neither counts as damage.
    writeFile(defaultFile, R"({"other":true,"savedDevices":{"key-1":{"id":"device-1","name":"Tovrin",
        "host":"tovrin.local","addresses":[]},"key-2":{"id":"device-2","name":"Tovrin","host":"b.local","addresses":[]}}})");
    auto config = Config::load(files).config;
    EXPECT_EQ(config.savedDevices().at("key-1").id, "device-1");

    config.update("key-1", [](SavedDevice& saved) { saved.name = "Renamed"; });
    // "device-1" and "device-2" are ids here and not keys, so this update and the second removal
    // find nothing and change nothing.
    config.update("device-1", [](SavedDevice& saved) { saved.name = "Not stored under this key"; });
    config.remove("key-2");
    config.remove("device-2");
    EXPECT_EQ(config.savedDevices().size(), 1u);
    EXPECT_EQ(config.savedDevices().at("key-1").name, "Renamed");

    // The record came from "key-1" but has the id "device-1". Saving it therefore adds a second
    // entry instead of replacing the first.
    config.save(config.savedDevices().at("key-1"));
    EXPECT_EQ(config.savedDevices().size(), 2u) << "save stores under the record's own id";
    EXPECT_EQ(Config::load(files).config.savedDevices(), config.savedDevices());
}

TEST_F(ConfigTest, SaveAlwaysWritesButAnUpdateThatChangesNothingDoesNot)
{
    auto config = Config::load(files).config;
    config.save(device("device-1"));
    config.save(device("device-1"));
    EXPECT_EQ(files->writes, 2);

    // From here a write would fail and throw, so the absence of an exception shows that no write
    // was tried. The unchanged counter says the same.
    files->replaceFailure = std::errc::io_error;
    EXPECT_NO_THROW(config.update("device-1", [](SavedDevice& saved) { saved.host = "tovrin.local"; }));
    EXPECT_NO_THROW(config.update("absent", [](SavedDevice& saved) { saved.host = "changed"; }));
    EXPECT_NO_THROW(config.remove("absent"));
    EXPECT_EQ(files->writes, 2);
}

TEST_F(ConfigTest, AFailedWriteLeavesMemoryAndDiskAsTheyWere)
{
    auto config = Config::load(files).config;
    config.save(device("device-1"));
    auto written = contentsOf(defaultFile);
    auto before = config.savedDevices();

    files->replaceFailure = std::errc::no_space_on_device;
    const std::function<void(Config&)> mutations[] = {
        [](Config& c) { c.save(device("device-2")); },
        [](Config& c) { c.remove("device-1"); },
        [](Config& c) { c.update("device-1", [](SavedDevice& saved) { saved.userName = "Ada"; }); },
    };
    // The failure stays set for all three mutations. Comparing with the same snapshot after each
    // one shows that memory takes a change over only once the file has been replaced.
    for (const auto& mutate : mutations) {
        try {
            mutate(config);
            ADD_FAILURE() << "a failed write was reported as success";
        } catch (const Issue& issue) {
            EXPECT_EQ(issue, Issue::saveFailed);
        }
        EXPECT_EQ(config.savedDevices(), before);
        EXPECT_EQ(contentsOf(defaultFile), written);
    }
}

TEST_F(ConfigTest, UnwritableFolderOrUnencodableTextFailsTheSave)
{
    auto config = Config::load(files).config;
    // A plain file now has the folder's name, so the folder for config.json can't be created and
    // the save has to fail.
    writeFile(defaultFile.parent_path(), "a file where the folder belongs");
    EXPECT_THROW(config.save(device("device-1")), Issue);
    EXPECT_TRUE(config.savedDevices().empty());

    fs::remove(defaultFile.parent_path());
    auto invalidText = device("device-1");
    // The byte FF can't occur in UTF-8, so the record can't be written as JSON. The failure must
    // surface as an Issue, without leaving a file or a changed map behind.
    invalidText.name = "Tovrin \xFF";
    EXPECT_THROW(config.save(invalidText), Issue);
    EXPECT_TRUE(config.savedDevices().empty());
    EXPECT_FALSE(fs::exists(defaultFile));
}

TEST_F(ConfigTest, DamagedFilesAreMovedAsideAndAFreshFileCanBeWritten)
{
    // A parser that calls itself for each bracket could run out of stack on this. It has to end as
    // ordinary damage and not as a crash.
    const std::string deepNesting(100000, '[');
    // The list goes from text that is no JSON to JSON of the wrong shape, then to single records
    // with a missing host, an unknown browserConnection, a string for the addresses or invalid
    // UTF-8. One bad record condemns the whole file.
    const std::string_view damaged[] = {
        "",
        "not JSON",
        R"({"savedDevices":{"device-1":{"id":"device-1"})",
        R"({"devices":{}})",
        R"({"savedDevices":null})",
        R"({"savedDevices":[]})",
        R"([{"savedDevices":{}}])",
        R"({"savedDevices":{"device-1":{"id":"device-1","name":"Tovrin","addresses":[]}}})",
        R"({"savedDevices":{"device-1":{"id":"device-1","name":"Tovrin","host":"tovrin.local","addresses":[],"browserConnection":"wifi"}}})",
        R"({"savedDevices":{"device-1":{"id":"device-1","name":"Tovrin","host":"tovrin.local","addresses":"tovrin.local"}}})",
        "{\"savedDevices\":{\"device-1\":{\"id\":\"device-1\",\"name\":\"Tovrin \xFF\",\"host\":\"a\",\"addresses\":[]}}}",
        deepNesting,
    };
    for (auto contents : damaged) {
        // Cut to 80 characters, so the nested row does not flood the output.
        SCOPED_TRACE(std::string(contents.substr(0, 80)));
        // Clears the moved file of the previous row, as exactly one is expected below.
        fs::remove_all(defaultFile.parent_path());
        writeFile(defaultFile, contents);

        auto loaded = Config::load(files);
        EXPECT_EQ(loaded.issue, Issue::corruptQuarantined);
        EXPECT_TRUE(loaded.config.allowsWrites());
        EXPECT_TRUE(loaded.config.savedDevices().empty());
        EXPECT_FALSE(fs::exists(defaultFile));
        auto aside = quarantinedFiles(defaultFile.parent_path());
        ASSERT_EQ(aside.size(), 1u);
        // The old contents must survive byte for byte, so that a user's data can still be
        // recovered by hand.
        EXPECT_EQ(contentsOf(aside.front()), contents);

        loaded.config.save(device("device-1"));
        EXPECT_EQ(Config::load(files).config.savedDevices().size(), 1u);
    }
}

TEST_F(ConfigTest, EachQuarantineTakesANewName)
{
    writeFile(defaultFile, "first");
    EXPECT_EQ(Config::load(files).issue, Issue::corruptQuarantined);
    writeFile(defaultFile, "second");
    EXPECT_EQ(Config::load(files).issue, Issue::corruptQuarantined);
    auto aside = quarantinedFiles(defaultFile.parent_path());
    ASSERT_EQ(aside.size(), 2u);
    // A reused name would have overwritten the first file. The order of a directory listing is
    // unspecified, so the test asks just that the two contents differ.
    EXPECT_NE(contentsOf(aside[0]), contentsOf(aside[1]));
}

TEST_F(ConfigTest, ADamagedFileThatCannotBeMovedBlocksEveryWrite)
{
    writeFile(defaultFile, "damaged");
    files->moveAsideFailure = std::errc::file_exists;
    auto loaded = Config::load(files);
    EXPECT_EQ(loaded.issue, Issue::corruptNotQuarantined);
    EXPECT_FALSE(loaded.config.allowsWrites());
    EXPECT_TRUE(loaded.config.savedDevices().empty());

    // The move would work now, but the right to write was settled at load time. This Config keeps
    // refusing, so the damaged file is not overwritten.
    files->moveAsideFailure.reset();
    EXPECT_THROW(loaded.config.save(device("device-1")), Issue);
    EXPECT_EQ(files->writes, 0);
    EXPECT_EQ(contentsOf(defaultFile), "damaged");
    EXPECT_TRUE(quarantinedFiles(defaultFile.parent_path()).empty());
}

TEST_F(ConfigTest, AFileThatCannotBeReadIsNeverOverwritten)
{
    struct Case {
        const char* what;
        std::optional<std::errc> readFailure;
    };
    // The folder makes a real read fail without help; the other two cases put a valid file there
    // and let FaultyFileSystem refuse the read.
    for (const auto& c : {Case{"a folder in its place", std::nullopt}, Case{"permission refused", std::errc::permission_denied},
                          Case{"an I/O error", std::errc::io_error}}) {
        SCOPED_TRACE(c.what);
        fs::remove_all(defaultFile.parent_path());
        if (c.readFailure)
            writeFile(defaultFile, validFile);
        else
            fs::create_directories(defaultFile);
        files->readFailure = c.readFailure;

        auto loaded = Config::load(files);
        EXPECT_EQ(loaded.issue, Issue::unreadable);
        EXPECT_FALSE(loaded.config.allowsWrites());
        EXPECT_TRUE(loaded.config.savedDevices().empty());
        // Reading works again from here, yet the Config loaded before must still refuse to save.
        files->readFailure.reset();

        int writesBefore = files->writes;
        EXPECT_THROW(loaded.config.save(device("device-1")), Issue);
        // Nothing was loaded, so there is no such device to remove. Without a change no write is
        // needed, and the ban on writing does not come up.
        EXPECT_NO_THROW(loaded.config.remove("device-1"));
        EXPECT_EQ(files->writes, writesBefore);
        if (c.readFailure)
            EXPECT_EQ(contentsOf(defaultFile), validFile);
        else
            EXPECT_TRUE(fs::is_directory(defaultFile) && fs::is_empty(defaultFile));
        // A failed read says nothing about the contents, so the file must not be treated as
        // damaged and moved away.
        EXPECT_TRUE(quarantinedFiles(defaultFile.parent_path()).empty());
    }
}

TEST(ConfigStorageIssueTest, RawValuesTitlesAndMessages)
{
    const Issue::Case cases[] = {Issue::protectedContainerUnavailable, Issue::unreadable, Issue::corruptQuarantined,
                                 Issue::corruptNotQuarantined, Issue::saveFailed};
    // Each raw value has to lead back to the same issue and serves as its id. The text from what()
    // must match the description, so a plain exception handler shows the same message.
    for (auto value : cases) {
        Issue issue(value);
        EXPECT_EQ(Issue::fromRawValue(issue.rawValue()), issue);
        EXPECT_EQ(issue.id(), issue.rawValue());
        EXPECT_EQ(std::string_view(issue.what()), issue.errorDescription());
        EXPECT_FALSE(issue.title().empty());
    }
    EXPECT_EQ(Issue(Issue::corruptNotQuarantined).rawValue(), "corruptNotQuarantined");
    EXPECT_EQ(Issue(Issue::saveFailed).title(), "Tovrin Settings Couldn\u2019t Be Saved");
    EXPECT_EQ(Issue(Issue::saveFailed).errorDescription(),
              "Your change wasn\u2019t saved. Check that this device has available storage, then try again.");
    // Raw values are matched with their letter case: "saveFailed" is known, "SaveFailed" is not.
    EXPECT_EQ(Issue::fromRawValue("SaveFailed"), std::nullopt);
    EXPECT_EQ(Issue::fromRawValue(""), std::nullopt);
    EXPECT_NE(std::hash<Issue>()(Issue::unreadable), std::hash<Issue>()(Issue::saveFailed));
}

}
}
