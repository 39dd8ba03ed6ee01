/*
 * Exercises the desktop autostart file behind AutostartEntry by registering, updating and
 * unregistering it in a temporary home, then reading the file back. Tests either let
 * AutostartEntry write the entry or plant one by hand, and compare the file, the reported status
 * or the thrown ServiceError code. Arguments are parsed back through DesktopEntry, and
 * desktop-file-validate gives an independent verdict on the syntax. The entry's location follows
 * environment variables, which some tests change for the whole process.
 */
#include "platform/loginitems/AutostartEntry.h"

#include "platform/log/Logger.h"
#include "platform/loginitems/DesktopEntry.h"
#include "tests/support/ChildProcess.h"
#include "tests/support/Replaced.h"
#include "tests/support/TemporaryHome.h"

#include <fcntl.h>
#include <linux/fs.h>
#include <sys/ioctl.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <cstdlib>
#include <fstream>
#include <functional>
#include <sstream>

namespace tovrin::platform::loginitems {
namespace {

namespace fs = std::filesystem;
using Status = MainAppService::Status;

// A file that cannot be opened reads as empty text, so a missing file and an empty one look the
// same here.
std::string contents(const fs::path& file)
{
    std::ifstream stream(file);
    std::stringstream text;
    text << stream.rdbuf();
    return text.str();
}

// Creates the missing parent folders first, since opening a stream does not, and replaces whatever
// the file held.
void write(const fs::path& file, const std::string& text)
{
    fs::create_directories(file.parent_path());
    std::ofstream(file) << text;
}

// The arguments the entry starts, as the desktop reads them.
std::vector<std::string> startedArguments(const fs::path& file)
{
    // Text that does not parse gives an empty list, so the callers that use at(0) throw instead of
    // reading past the end.
    const auto entry = DesktopEntry::read(contents(file));
    return entry ? entry->execArguments() : std::vector<std::string>{};
}

class AutostartEntryTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        // A fatal failure in SetUp keeps the test body from running, so a missing validator is
        // reported once, by name.
        ASSERT_TRUE(testing::programExists("desktop-file-validate"))
            << "desktop-file-validate is not installed (scripts/install-deps installs it)";
    }

    // Spelled out here instead of asking AutostartEntry::file(), so that a change of location
    // there makes the tests fail.
    fs::path file() const { return home.path() / ".config/autostart/tovrin.desktop"; }

    // desktop-file-validate's verdict, with what it printed when it objects.
    ::testing::AssertionResult valid() const
    {
        auto log = home.path() / "validate.log";
        auto status = testing::ChildProcess::run({"desktop-file-validate", file().string()}, log);
        if (status == 0)
            return ::testing::AssertionSuccess();
        return ::testing::AssertionFailure() << "desktop-file-validate: " << contents(log) << "\n" << contents(file());
    }

    testing::TemporaryHome home;
};

TEST_F(AutostartEntryTest, RegisteredEntryIsValidAndStartsTheProgramAsGiven)
{
    // These paths carry characters with a meaning in an Exec line: a space separates arguments,
    // `%` starts a field code, and quotes, backticks, `$` and backslashes need escaping. Nothing
    // is started, so the programs need not exist.
    const std::string executables[] = {
        "/usr/bin/tovrin",
        "/opt/My Apps/tovrin",
        "/opt/100%/tovrin",
        "/opt/\"quoted\" `ticks` $HOME \\back/tovrin",
        "/opt/a'b;c&d(e)|f<g>h~i*j?k#l/tovrin",
        "/opt/tab\there/tovrin",
    };
    for (const auto& executable : executables) {
        SCOPED_TRACE(executable);
        AutostartEntry entry(executable);
        EXPECT_EQ(entry.status(), Status::notRegistered);
        entry.registerService();
        EXPECT_EQ(entry.status(), Status::enabled);
        EXPECT_TRUE(valid());
        // Parsing must undo the quoting exactly: the path comes back as one argument, spaces
        // included, followed by `--autostart`.
        EXPECT_EQ(startedArguments(file()), (std::vector<std::string>{executable, "--autostart"}));
        entry.unregisterService();
        EXPECT_FALSE(fs::exists(file()));
        EXPECT_EQ(entry.status(), Status::notRegistered);
    }
}

TEST_F(AutostartEntryTest, EntryStartsTheRunningProgramByDefault)
{
    AutostartEntry entry;
    entry.registerService();
    // Here the running program is the test binary itself, which /proc/self/exe links to.
    EXPECT_EQ(startedArguments(file()), (std::vector<std::string>{fs::read_symlink("/proc/self/exe").string(), "--autostart"}));
}

TEST_F(AutostartEntryTest, AfterAnUpdateTheEntryStartsTheVersionInstalledLast)
{
    // A self-updating installation running version 100.
    const fs::path root = home.path() / "app";
    for (const std::string build : {"100", "101"})
        write(root / "versions" / build / "tovrin", build);
    // The target is relative, so it resolves from the folder that holds `current`, which is
    // `root`.
    fs::create_directory_symlink("versions/100", root / "current");
    // Resolving links makes an entry that goes through `current` equal to one that names the
    // version's folder. canonical throws for a path that does not exist, which is why both builds
    // are written as real files.
    const auto started = [&] { return fs::canonical(startedArguments(file()).at(0)); };
    // The old link has to go first, because creating a symlink fails when the name is taken.
    const auto update = [&](const std::string& build) {
        fs::remove(root / "current");
        fs::create_directory_symlink("versions/" + build, root / "current");
    };
    // The last line is the mark that tells our entries from others. The cases append their own
    // Exec line, and the one that is not ours leaves the mark out.
    const std::string ours = "[Desktop Entry]\nType=Application\nName=Tovrin\nX-Tovrin-Autostart=true\n";
    const struct {
        std::string name;
        std::function<void()> before;  // with version 100 running
        // False means the file must keep its exact text: an entry the user's desktop has hidden
        // stays hidden, and one without the mark is not touched.
        bool followed;
    } cases[] = {
        {"registered by the running version", [&] { AutostartEntry(root / "versions/100/tovrin").registerService(); }, true},
        {"written with the version's own path",
         [&] { write(file(), ours + "Exec=" + (root / "versions/100/tovrin").string() + " --autostart\n"); }, true},
        {"turned off by the desktop",
         [&] { write(file(), ours + "Exec=" + (root / "versions/100/tovrin").string() + " --autostart\nHidden=true\n"); },
         false},
        {"not ours", [&] { write(file(), "[Desktop Entry]\nType=Application\nName=Tovrin\nExec=" + (root / "versions/100/tovrin").string() + "\n"); },
         false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // Each case begins with `current` on 100, so that `before` writes its entry as that
        // version would; only then does the link move to 101.
        update("100");
        c.before();
        const std::string written = contents(file());
        update("101");
        // The next launch, from version 101.
        AutostartEntry(root / "versions/101/tovrin").updateExecutable();
        if (c.followed) {
            EXPECT_EQ(started(), fs::canonical(root / "versions/101/tovrin"));
            EXPECT_TRUE(valid());
        } else {
            EXPECT_EQ(contents(file()), written);
        }
        // The next case must not find this entry, since registering or updating depends on what is
        // already in the file.
        fs::remove(file());
    }
}

TEST_F(AutostartEntryTest, AProgramRunFromElsewhereLeavesAnInstallationsEntryToTheInstallation)
{
    // An installation running version 100, at a path that its entry quotes, and a checkout's
    // debug build started beside it.
    const fs::path root = home.path() / "Tovrin apps" / "app";
    write(root / "versions" / "100" / "tovrin", "100");
    const fs::path buildTree = home.path() / "checkout" / "build" / "dev" / "tovrin";
    write(buildTree, "");
    const auto starts = [&] { return startedArguments(file()).at(0); };
    // The entry is left alone only while its installation is in place. In the second case only the
    // `current` link is removed and versions/100/tovrin remains, yet the entry is taken over. In
    // the third, the registered program was never created, so the intact installation beside it
    // does not protect the entry.
    const struct {
        std::string name;
        fs::path registered;  // the program that wrote the entry
        bool installationThere;
        bool followed;
    } cases[] = {
        {"the installation's entry", root / "versions" / "100" / "tovrin", true, false},
        {"the entry of an installation that is gone", root / "versions" / "100" / "tovrin", false, true},
        {"another build tree's entry", home.path() / "old-checkout" / "tovrin", true, true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // The link has to exist before registering, so that the entry is written as it would be
        // from a complete installation.
        fs::create_directory_symlink("versions/100", root / "current");
        AutostartEntry(c.registered).registerService();
        const std::string written = contents(file());
        if (!c.installationThere)
            fs::remove(root / "current");
        AutostartEntry(buildTree).updateExecutable();
        if (c.followed)
            EXPECT_EQ(starts(), buildTree.string());
        else
            EXPECT_EQ(contents(file()), written);
        // In the second case the link is already gone; remove then returns false without throwing.
        fs::remove(root / "current");
        fs::remove(file());
    }
}

TEST_F(AutostartEntryTest, XdgConfigHomeIsWhereTheEntryGoes)
{
    // Nothing has created this folder, so registering must make it along with `autostart` inside
    // it.
    auto configHome = home.path() / "elsewhere";
    ::setenv("XDG_CONFIG_HOME", configHome.c_str(), 1);
    AutostartEntry("/usr/bin/tovrin").registerService();
    EXPECT_TRUE(fs::exists(configHome / "autostart/tovrin.desktop"));
    // A relative XDG_CONFIG_HOME counts as unset.
    ::setenv("XDG_CONFIG_HOME", "relative", 1);
    // With the relative value ignored, the location falls back to `.config` in the home folder.
    EXPECT_EQ(AutostartEntry::file(), file());
}

TEST_F(AutostartEntryTest, HiddenOrDisabledEntryIsNotRegisteredUntilRegisteredAgain)
{
    AutostartEntry entry("/usr/bin/tovrin");
    // Either key alone turns the entry off. In the second round `entry` has just reported enabled,
    // so its status has to come from the file again and not from memory.
    for (const char* line : {"Hidden=true", "X-GNOME-Autostart-enabled=false"}) {
        SCOPED_TRACE(line);
        // The mark is included so that registering may overwrite the entry; without it
        // registerService throws, as the next test shows.
        write(file(), std::string("[Desktop Entry]\nType=Application\nName=Tovrin\nExec=tovrin\nX-Tovrin-Autostart=true\n") +
                          line + "\n");
        EXPECT_EQ(entry.status(), Status::notRegistered);
        entry.registerService();
        EXPECT_EQ(entry.status(), Status::enabled);
    }
}

TEST_F(AutostartEntryTest, EntryWithoutOurMarkIsNeverReplacedOrRemoved)
{
    // The mark appears only under `[Extra]`, so a plain search of the text would wrongly claim
    // this entry. It counts only in the `[Desktop Entry]` group.
    const std::string foreign = "[Desktop Entry]\nType=Application\nName=Tovrin\nExec=/home/ana/bin/my-tovrin\n"
                                "X-Other=1\n[Extra]\nX-Tovrin-Autostart=true\n";
    write(file(), foreign);
    std::vector<log::Record> errors;
    // `errors` is declared before `sink` and therefore outlives it, which matters because the
    // handler holds a reference to it.
    const testing::Replaced sink(&log::redirect, [&](const log::Record& record) {
        if (record.level == log::Level::error)
            errors.push_back(record);
    });
    AutostartEntry entry("/usr/bin/tovrin");
    EXPECT_EQ(entry.status(), Status::notRegistered);
    try {
        entry.registerService();
        ADD_FAILURE() << "a foreign entry was replaced";
    } catch (const ServiceError& error) {
        EXPECT_EQ(error.code(), 1);
    }
    try {
        entry.unregisterService();
        ADD_FAILURE() << "a foreign entry was removed";
    } catch (const ServiceError& error) {
        EXPECT_EQ(error.code(), 1);
    }
    EXPECT_EQ(contents(file()), foreign);
    // One error record for each refused call, register and unregister; asking for the status logs
    // none.
    EXPECT_EQ(errors.size(), 2u);
}

TEST_F(AutostartEntryTest, FailuresCarryTheServiceCodes)
{
    AutostartEntry entry("/usr/bin/tovrin");
    // Gives the code of a thrown ServiceError, or nullopt when the change succeeds, so an
    // unexpected success fails the comparison with a number.
    auto codeOf = [&](auto change) -> std::optional<std::int64_t> {
        try {
            change();
        } catch (const ServiceError& error) {
            return error.code();
        }
        return std::nullopt;
    };

    // A file where the folder belongs: an I/O failure.
    write(home.path() / ".config/autostart", "");
    EXPECT_EQ(codeOf([&] { entry.registerService(); }), 2);
    // The plain file must go before the folder of the same name can be created.
    fs::remove(home.path() / ".config/autostart");

    // A folder that refuses new files, even to root: not permitted.
    fs::create_directories(file().parent_path());
    // The flag calls work on an open descriptor, so the folder is opened read-only as a directory.
    int folder = ::open(file().parent_path().c_str(), O_RDONLY | O_DIRECTORY);
    ASSERT_GE(folder, 0);
    int flags = 0;
    ASSERT_EQ(::ioctl(folder, FS_IOC_GETFLAGS, &flags), 0) << "the test folder's file system has no file flags";
    // Adds the bit to the flags just read, so that writing `flags` back later restores the folder
    // exactly. Setting it needs the CAP_LINUX_IMMUTABLE capability, and the test stops here
    // without it.
    int immutable = flags | FS_IMMUTABLE_FL;
    ASSERT_EQ(::ioctl(folder, FS_IOC_SETFLAGS, &immutable), 0) << "the folder cannot be made immutable";
    // The result is kept and compared only after the flag is cleared, because an immutable folder
    // would also resist being deleted with the temporary home.
    auto refused = codeOf([&] { entry.registerService(); });
    ::ioctl(folder, FS_IOC_SETFLAGS, &flags);
    ::close(folder);
    EXPECT_EQ(refused, 1);

    // No folder for the entry at all: the service is unavailable.
    ::unsetenv("XDG_CONFIG_HOME");
    ::unsetenv("HOME");
    // `entry` was made while HOME was set, so the location must be worked out at each call for
    // this to report notFound.
    EXPECT_EQ(entry.status(), Status::notFound);
    EXPECT_EQ(codeOf([&] { entry.registerService(); }), 7);
    EXPECT_EQ(codeOf([&] { entry.unregisterService(); }), 7);
}

}
}
