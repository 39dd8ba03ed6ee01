/*
 * Checks that an update archive is either extracted whole into a staging folder or refused with no
 * such folder left. The tests describe entries with small helpers, have writeTestArchive make an
 * archive of them in a temporary home, and pass it to extractArchive. The progress callback also
 * serves as a witness: if it was not called before a refusal, the archive was turned down before
 * writing began. Refusals and full disks come as UpdaterError, a requested stop as
 * CancellationError.
 */
#include "platform/updates/ArchiveExtraction.h"

#include "core/CancellationError.h"
#include "platform/updates/UpdaterError.h"
#include "tests/support/TemporaryHome.h"
#include "tests/support/TestArchive.h"

#include <gtest/gtest.h>

#include <sched.h>
#include <sys/mount.h>
#include <sys/stat.h>

#include <cerrno>
#include <cstring>
#include <fstream>
#include <functional>
#include <thread>

namespace tovrin::platform::updates {
namespace {

namespace fs = std::filesystem;
using Entry = tovrin::testing::TestArchiveEntry;
using Kind = Entry::Kind;

// Reads in binary, so the bytes come back unchanged. A file that cannot be opened gives an empty
// string, the same as an empty file.
std::string contents(const fs::path& path)
{
    std::ifstream file(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(file), {}};
}

Entry file(std::string path, std::string contents = {}, int mode = 0644)
{
    Entry entry;
    entry.path = std::move(path);
    entry.contents = std::move(contents);
    entry.mode = mode;
    return entry;
}

// The target matters for links only. Folders get the execute bit, without which an ordinary user
// could not reach what is inside.
Entry special(Kind kind, std::string path, std::string target = {})
{
    Entry entry;
    entry.kind = kind;
    entry.path = std::move(path);
    entry.target = std::move(target);
    entry.mode = kind == Kind::directory ? 0755 : 0644;
    return entry;
}

// Runs `work` on a thread of its own that sees `folder` as a fresh tmpfs mounted with `options`,
// in a mount namespace of the thread's own: nothing else sees the small disk, and it goes with
// the thread. Answers why not when this machine cannot make one.
std::string onSmallDisk(const fs::path& folder, const std::string& options, const std::function<void()>& work)
{
    std::string whyNot;
    // Joined at once, so the captured references stay valid and whyNot can be read without a lock.
    std::thread([&] {
        // The mounts are made private before the tmpfs is added: a new namespace can still share
        // mount events with the old one, and the small disk would then appear outside the thread.
        if (::unshare(CLONE_NEWNS) != 0 || ::mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr) != 0) {
            whyNot = std::string("no private mount namespace: ") + std::strerror(errno);
            return;
        }
        // An error here needs no report of its own, because the mount below fails if the folder is
        // missing.
        std::error_code ignored;
        fs::create_directories(folder, ignored);
        if (::mount("tovrin-small-disk", folder.c_str(), "tmpfs", MS_NOSUID | MS_NODEV, options.c_str()) != 0) {
            whyNot = std::string("cannot mount a small tmpfs: ") + std::strerror(errno);
            return;
        }
        work();
    }).join();
    return whyNot;
}

class UpdateArchiveTest : public ::testing::Test {
protected:
    // Only names the path. The extraction creates the folder, so its absence afterwards shows that
    // nothing was left behind.
    fs::path staging() const { return home.path() / "root" / "versions" / ".staging"; }

    tovrin::testing::TemporaryHome home;
};

TEST_F(UpdateArchiveTest, FilesFoldersAndInsideLinksAreExtractedWithProgressUpToOne)
{
    using tovrin::testing::TestArchiveFormat;
    // Staging is not cleared between the rounds, so the zip is extracted where the tar's files
    // already lie.
    for (const auto format : {TestArchiveFormat::compressedTar, TestArchiveFormat::zip}) {
        const fs::path archive = home.path() / "update";
        tovrin::testing::writeTestArchive(archive,
                                          {
                                              special(Kind::directory, "bin"),
                                              file("bin/tovrin", std::string(200'000, 'T'), 0755),
                                              file("share/notes.txt", "notes"),
                                              special(Kind::symlink, "share/tovrin", "../bin/tovrin"),
                                              // Links through links that end inside.
                                              special(Kind::symlink, "share/here", "."),
                                              special(Kind::symlink, "share/again", "here/here/../bin/tovrin"),
                                              special(Kind::symlink, "lib", "share"),
                                              special(Kind::symlink, "notes", "lib/here/notes.txt"),
                                              file("empty"),
                                          },
                                          format);
        std::vector<double> progress;
        extractArchive(archive, staging(), {}, [&](double fraction) { progress.push_back(fraction); });

        EXPECT_EQ(contents(staging() / "bin" / "tovrin"), std::string(200'000, 'T'));
        // The archive gives this file mode 0755; without its execute bit the application could not
        // be started.
        EXPECT_NE(fs::status(staging() / "bin" / "tovrin").permissions() & fs::perms::owner_exec, fs::perms::none);
        EXPECT_EQ(contents(staging() / "share" / "notes.txt"), "notes");
        EXPECT_EQ(fs::read_symlink(staging() / "share" / "tovrin"), "../bin/tovrin");
        // share/here leads to its own folder, so here/here is still share, the ".." goes up to
        // staging, and bin/tovrin follows from there.
        EXPECT_EQ(fs::canonical(staging() / "share" / "again"), fs::canonical(staging() / "bin" / "tovrin"));
        // Two links are followed on the way: lib leads to share and here stays in it, which ends
        // at share/notes.txt.
        EXPECT_EQ(contents(staging() / "notes"), "notes");
        // contents() would give an empty string for a missing file too, so the file type is asked
        // instead.
        EXPECT_TRUE(fs::is_regular_file(staging() / "empty"));
        ASSERT_FALSE(progress.empty());
        EXPECT_TRUE(std::is_sorted(progress.begin(), progress.end()));
        EXPECT_GE(progress.front(), 0.0);
        EXPECT_EQ(progress.back(), 1.0);
    }
}

TEST_F(UpdateArchiveTest, LinksThatLeadOutThroughOtherLinksAreRefusedBeforeWriting)
{
    // Comes first in each case, so an extractor that wrote entries as it read them would leave
    // this file in staging and be noticed.
    const Entry harmless = file("bin/tovrin", "app");
    // In the first case s/s/s/../../../outside goes three names down and three up on paper. Each s
    // stays in the same folder, though, so the path really climbs three folders above staging. In
    // the second, up leads to a and upup to staging itself, so upup/../outside ends beside
    // staging.
    const struct {
        std::string name;
        std::vector<Entry> entries;
    } cases[] = {
        // Each target stays inside on paper, and climbs out once the links before it are followed.
        {"through a link to its own folder",
         {harmless, special(Kind::symlink, "s", "."), special(Kind::symlink, "passwd", "s/s/s/../../../outside")}},
        {"a chain of \"..\" links",
         {harmless, special(Kind::symlink, "a/b/up", ".."), special(Kind::symlink, "a/b/upup", "up/.."),
          special(Kind::symlink, "a/b/out", "upup/../outside")}},
        {"through a name that a later link takes",
         {harmless, special(Kind::symlink, "a", "b/.."), special(Kind::symlink, "b", ".")}},
        {"a folder made a link afterwards",
         {harmless, special(Kind::symlink, "up", "bin/.."), special(Kind::symlink, "bin", ".")}},
        {"a file written through a link", {harmless, special(Kind::symlink, "l", "bin"), file("l/tovrin", "replaced")}},
        {"a link made twice", {harmless, special(Kind::symlink, "l", "bin"), special(Kind::symlink, "l", ".")}},
        {"a loop of links", {harmless, special(Kind::symlink, "x", "y/.."), special(Kind::symlink, "y", "x/..")}},
    };
    using tovrin::testing::TestArchiveFormat;
    // Both formats are tried, since the rules on links must hold whichever way the archive stores
    // them.
    for (const auto format : {TestArchiveFormat::tar, TestArchiveFormat::zip}) {
        for (const auto& c : cases) {
            const std::string name = c.name + (format == TestArchiveFormat::zip ? " (zip)" : " (tar)");
            const fs::path archive = home.path() / "hostile";
            tovrin::testing::writeTestArchive(archive, c.entries, format);
            bool progressed = false;
            EXPECT_THROW(extractArchive(archive, staging(), {}, [&](double) { progressed = true; }), UpdaterError) << name;
            EXPECT_FALSE(progressed) << name << ": refused before writing";
            EXPECT_FALSE(fs::exists(staging())) << name;
        }
    }
}

TEST_F(UpdateArchiveTest, HostileEntriesAreRefusedWithNothingWrittenOutsideStaging)
{
    const std::string outside = (home.path() / "outside").string();
    std::vector<Entry> manyEntries;
    // Counts up to and including 10'000, which makes 10'001 entries, more than the default limits
    // may accept.
    for (int index = 0; index <= 10'000; ++index)
        manyEntries.push_back(file("f" + std::to_string(index)));
    const Entry harmless = file("bin/tovrin", "app");
    Entry sparse = file("big", "start");
    // Claims 10 GB while the archive carries five bytes for it, so the limit must go by the size
    // that the entry unpacks to.
    sparse.sparseSize = 10'000'000'000;
    ExtractionLimits tight;
    // Low enough that an entry of 2000 bytes breaks the limit without a large archive.
    tight.totalSize = 1000;
    const struct {
        std::string name;
        std::vector<Entry> entries;
        ExtractionLimits limits;
    } cases[] = {
        {"../x", {harmless, file("../outside", "escaped")}, {}},
        {"climbing through a folder", {harmless, file("bin/../../outside", "escaped")}, {}},
        {"absolute path", {harmless, file(outside, "escaped")}, {}},
        {"symlink out of staging", {harmless, special(Kind::symlink, "bin/link", "../../outside")}, {}},
        {"absolute symlink", {harmless, special(Kind::symlink, "link", outside)}, {}},
        {"hardlink", {harmless, special(Kind::hardlink, "bin/copy", "bin/tovrin")}, {}},
        {"device node", {harmless, special(Kind::characterDevice, "null")}, {}},
        {"fifo", {harmless, special(Kind::fifo, "pipe")}, {}},
        {"too many entries", manyEntries, {}},
        {"10 GB sparse entry", {harmless, sparse}, {}},
        {"beyond the size bound", {harmless, file("big", std::string(2000, 'x'))}, tight},
    };
    for (const auto& c : cases) {
        const fs::path archive = home.path() / "hostile.tar";
        tovrin::testing::writeTestArchive(archive, c.entries);
        bool progressed = false;
        EXPECT_THROW(extractArchive(archive, staging(), c.limits, [&](double) { progressed = true; }), UpdaterError) << c.name;
        EXPECT_FALSE(progressed) << c.name << ": refused before writing";
        EXPECT_FALSE(fs::exists(staging())) << c.name;
        // Asks about the name itself. A plain exists() follows links and would miss one that
        // points to nothing.
        EXPECT_FALSE(fs::exists(fs::symlink_status(home.path() / "outside"))) << c.name;
        EXPECT_FALSE(fs::exists(home.path() / "root" / "outside")) << c.name;
    }
}

TEST_F(UpdateArchiveTest, AStopEndsTheExtractionAtItsNextBlockAndLeavesNoFolder)
{
    const fs::path archive = home.path() / "update.tar";
    // The first file is large enough for progress to be reported well before the end, which leaves
    // something to stop.
    tovrin::testing::writeTestArchive(archive,
                                      {file("bin/tovrin", std::string(1'000'000, 'T'), 0755), file("share/notes.txt", "notes")});
    std::stop_source stop;
    std::vector<double> progress;
    EXPECT_THROW(extractArchive(archive, staging(), {},
                                [&](double fraction) {
                                    progress.push_back(fraction);
                                    // Asked for from inside the first progress call, so the stop
                                    // comes at the same point in each run, with no second thread
                                    // to time.
                                    stop.request_stop();
                                },
                                stop.get_token()),
                 CancellationError);
    EXPECT_EQ(progress.size(), 1u) << "not one block more";
    EXPECT_LT(progress.front(), 1.0);
    EXPECT_FALSE(fs::exists(staging()));
}

TEST_F(UpdateArchiveTest, DamagedArchivesAreRefused)
{
    const fs::path archive = home.path() / "update.tar";
    tovrin::testing::writeTestArchive(archive, {file("bin/tovrin", std::string(100'000, 'T'))});
    // Taken before the loop, which overwrites the archive with each damaged form. The truncated
    // one ends in the middle of the file's 100'000 bytes.
    const std::string bytes = contents(archive);
    for (const auto& [name, damaged] : {std::pair{"truncated", bytes.substr(0, 50'000)}, std::pair{"not an archive", std::string(4096, 'z')},
                                        std::pair{"empty", std::string()}}) {
        // The stream is a temporary, closed at the end of this statement, so the bytes are in the
        // file before the extraction opens it.
        std::ofstream(archive, std::ios::binary | std::ios::trunc) << damaged;
        EXPECT_THROW(extractArchive(archive, staging(), {}, [](double) {}), UpdaterError) << name;
        EXPECT_FALSE(fs::exists(staging())) << name;
    }
}

TEST_F(UpdateArchiveTest, AFullDiskIsToldAsSuchAndLeavesNoHalfWrittenVersion)
{
    // Forty files of one byte need hardly any room for data, but more than the 16 inodes that the
    // second disk has.
    std::vector<Entry> manyFiles;
    for (int index = 0; index < 40; ++index)
        manyFiles.push_back(file("share/" + std::to_string(index), "x"));
    // In the first case notes.txt fits into the 64k and the 200'000 bytes after it do not, so a
    // version already begun has to be removed again.
    const struct {
        std::string name;
        std::string options;
        std::vector<Entry> entries;
    } cases[] = {
        {"no room for a file's data", "size=64k", {file("share/notes.txt", "notes"), file("bin/tovrin", std::string(200'000, 'T'))}},
        {"no room for another file", "nr_inodes=16", manyFiles},
    };
    // Lies outside the folder that the small disk covers, so the archive takes up none of its
    // room.
    const fs::path archive = home.path() / "update.tar";
    for (const auto& c : cases) {
        tovrin::testing::writeTestArchive(archive, c.entries);
        const std::string whyNot = onSmallDisk(staging().parent_path(), c.options, [&] {
            try {
                extractArchive(archive, staging(), {}, [](double) {});
                ADD_FAILURE() << c.name << ": extracted";
            } catch (const UpdaterError& error) {
                // A lack of inodes must be told in the same words as a lack of space, since more
                // room on the disk is the advice for both.
                EXPECT_EQ(error.localizedDescription(), "The update could not be prepared.") << c.name;
                EXPECT_EQ(error.localizedRecoverySuggestion(), "Make some room on the disk, then try again.") << c.name;
            }
            // Checked while the small disk is still mounted: after the thread has ended, the
            // folder would be absent whatever the extraction had left.
            EXPECT_FALSE(fs::exists(staging())) << c.name;
        });
        // Mounting needs rights that not every machine gives, so a refusal there skips the test
        // instead of failing it.
        if (!whyNot.empty())
            GTEST_SKIP() << whyNot;
    }
}

}
}
