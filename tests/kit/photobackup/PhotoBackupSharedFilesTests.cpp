/*
 * Checks the small JSON files that processes share through one folder: how they are written, read
 * back and removed. The fixture makes a folder in a temporary home and can plant or inspect raw
 * bytes behind the class's back, so damaged files and the exact stored text can be tested. A read
 * has three outcomes, found, missing and unavailable, and the tests hold those apart. The last
 * test forks a writer to show that a reader meets whole files while they are being replaced.
 */
#include "kit/photobackup/PhotoBackupSharedFiles.h"
#include "kit/photobackup/PhotoBackupSnapshot.h"

#include "tests/support/TemporaryHome.h"

#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <fstream>
#include <limits>
#include <sstream>

namespace tovrin {
namespace {

namespace fs = std::filesystem;
using TextRead = PhotoBackupSharedFileRead<std::string>;

class PhotoBackupSharedFilesTest : public ::testing::Test {
protected:
    // The folder has to be made here, because a write into a folder that does not exist fails
    // instead of creating it.
    PhotoBackupSharedFilesTest() { fs::create_directories(files.directory()); }

    // Bypasses the JSON encoding, so a test can plant text that the class itself would not write.
    void put(const char* fileName, std::string_view contents) const
    {
        std::ofstream(files.directory() / fileName) << contents;
    }

    std::string contentsOf(const char* fileName) const
    {
        std::stringstream contents;
        contents << std::ifstream(files.directory() / fileName).rdbuf();
        return contents.str();
    }

    testing::TemporaryHome home;
    // Must stay below home, as members are initialized in order and this one uses its path.
    PhotoBackupSharedFiles files{home.path() / "shared"};
};

TEST_F(PhotoBackupSharedFilesTest, WritesCompactJsonReadableOnlyByTheOwner)
{
    ASSERT_TRUE(files.write(json::Json{{"b", 1}, {"a", "x\"y"}}, "value.json"));
    EXPECT_EQ(files.read<json::Json>("value.json"), PhotoBackupSharedFileRead<json::Json>::found({{"b", 1}, {"a", "x\"y"}}));
    // None of the stored strings contains a space, so one found here would come from formatting.
    EXPECT_EQ(contentsOf("value.json").find(' '), std::string::npos);
    ASSERT_TRUE(files.write(std::string("marker-1"), "marker.json"));
    EXPECT_EQ(contentsOf("marker.json"), "\"marker-1\"");
    struct stat status {};
    ASSERT_EQ(::stat((files.directory() / "marker.json").c_str(), &status), 0);
    // The mask drops the file type bits and leaves the permissions: read and write for the owner,
    // nothing for group and others.
    EXPECT_EQ(status.st_mode & 0777, 0600u);
}

TEST_F(PhotoBackupSharedFilesTest, ReadSeparatesAMissingFileFromEveryOtherFailure)
{
    put("broken.json", "{\"a\":");
    put("number.json", "7");
    fs::create_directory(files.directory() / "folder.json");
    EXPECT_EQ(files.read<std::string>("absent.json"), TextRead::missing());
    EXPECT_EQ(files.read<std::string>("broken.json"), TextRead::unavailable());
    EXPECT_EQ(files.read<std::string>("number.json"), TextRead::unavailable()) << "wrong type";
    // The name exists but is a folder, so it must not pass for a missing file.
    EXPECT_EQ(files.read<std::string>("folder.json"), TextRead::unavailable());

    PhotoBackupSharedFiles gone(home.path() / "no-such-folder");
    // With the whole folder absent, a read still says missing, while a write reports failure.
    EXPECT_EQ(gone.read<std::string>("value.json"), TextRead::missing());
    EXPECT_FALSE(gone.write(std::string("x"), "value.json"));
}

// Written as null, a time would read back as a damaged file, and the snapshot it replaced would
// be lost with it.
TEST_F(PhotoBackupSharedFilesTest, ATimeJSONCannotHoldIsRefusedAndTheFileKept)
{
    const PhotoBackupSnapshot kept{PhotoBackupPhase::upToDate, std::nullopt, std::nullopt,
                                   Date::fromSecondsSinceReferenceDate(12.5), "s1", std::nullopt};
    ASSERT_TRUE(files.write(kept, "snapshot.json"));
    for (double time : {std::numeric_limits<double>::quiet_NaN(), std::numeric_limits<double>::infinity(),
                        -std::numeric_limits<double>::infinity()}) {
        SCOPED_TRACE(time);
        auto refused = kept;
        // NaN and the infinities have no JSON number. The write must fail before the old file is
        // touched, which the read below confirms.
        refused.updatedAt = Date::fromSecondsSinceReferenceDate(time);
        EXPECT_FALSE(files.write(refused, "snapshot.json"));
        EXPECT_EQ(files.read<PhotoBackupSnapshot>("snapshot.json"),
                  PhotoBackupSharedFileRead<PhotoBackupSnapshot>::found(kept));
    }
}

TEST_F(PhotoBackupSharedFilesTest, RemoveAsksTheTestAndCountsAnAbsentFileAsGone)
{
    auto always = [](const fs::path&) { return true; };
    EXPECT_TRUE(files.remove("absent.json", always));

    put("kept.json", "\"a\"");
    fs::path asked;
    // The test is handed the full path and has the last word: on false the file stays and the
    // removal reports failure.
    EXPECT_FALSE(files.remove("kept.json", [&](const fs::path& location) {
        asked = location;
        return false;
    }));
    EXPECT_EQ(asked, files.directory() / "kept.json");
    EXPECT_TRUE(fs::exists(asked));

    EXPECT_TRUE(files.remove("kept.json", always));
    EXPECT_FALSE(fs::exists(asked));
}

TEST_F(PhotoBackupSharedFilesTest, AWriterInAnotherProcessNeverExposesAPartialFile)
{
    // Large enough that a plain write would be seen half done.
    const std::string first(256 * 1024, 'a'), second(256 * 1024, 'b');
    ASSERT_TRUE(files.write(first, "snapshot.json"));

    pid_t writer = ::fork();
    ASSERT_GE(writer, 0);
    // The child leaves through _exit, which skips destructors and exit handlers. A normal return
    // would let it delete the temporary home the parent still reads from, and run the rest of the
    // test a second time.
    if (writer == 0) {
        bool written = true;
        for (int round = 0; round < 60 && written; ++round)
            written = files.write(round % 2 ? first : second, "snapshot.json");
        ::_exit(written ? 0 : 1);
    }

    int reads = 0, wrong = 0, status = 0;
    // With WNOHANG, waitpid gives 0 while the child is still running, so the parent reads until
    // the writer has ended.
    while (::waitpid(writer, &status, WNOHANG) == 0) {
        auto read = files.read<std::string>("snapshot.json");
        ++reads;
        // Either full text is right, as the reader cannot know which round it meets; a mix, a
        // short file or a missing one is wrong.
        if (read != TextRead::found(first) && read != TextRead::found(second))
            ++wrong;
    }
    ASSERT_TRUE(WIFEXITED(status));
    EXPECT_EQ(WEXITSTATUS(status), 0) << "the writer failed";
    // Without a read during the writer's run, the zero below would prove nothing.
    EXPECT_GT(reads, 0);
    EXPECT_EQ(wrong, 0) << "of " << reads << " reads";
}

}
}
