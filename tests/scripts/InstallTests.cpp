/*
 * Runs the installer against a temporary home and checks what it leaves there: the folders under
 * versions, the `current` link that names one of them, the command, the menu and autostart entries
 * and the user's own files. The installer puts in build 1, while other builds are laid out by hand
 * with writeVersion. A program named in TOVRIN_INSTALL_STEP is told the steps the installer
 * reaches; tests use it to hold or kill the installer there, and read its record through steps and
 * reached. Rounds of a loop share one home, so they clear or overwrite what the round before left.
 */
#include "tests/support/ChildProcess.h"
#include "tests/support/FileText.h"
#include "tests/support/ServiceWaits.h"
#include "tests/support/TemporaryHome.h"
#include "tests/support/UserInstallation.h"

#include <gmock/gmock.h>
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <csignal>
#include <cstring>
#include <fstream>
#include <map>
#include <set>

namespace tovrin::testing {
namespace {

namespace fs = std::filesystem;

// `ours` adds the line that marks an entry as Tovrin's. The uninstall test writes the same Exec
// with and without it, and the entry without it has to stay.
std::string autostartEntry(const std::string& exec, bool ours)
{
    return "[Desktop Entry]\nType=Application\nName=Tovrin\nExec=" + exec + "\n" + (ours ? "X-Tovrin-Autostart=true\n" : "");
}

std::set<std::string> versions(const UserInstallation& installation)
{
    std::set<std::string> names;
    // Dot names are listed too, so comparing the result with {"0", "1"} also shows that no staging
    // folder is left. A missing folder throws.
    for (const auto& entry : fs::directory_iterator(installation.root() / "versions"))
        names.insert(entry.path().filename().string());
    return names;
}

// Whether `folder` holds a whole version, with all that an install puts in one.
::testing::AssertionResult wholeVersion(const fs::path& folder)
{
    // access follows links, so `current` can be passed as the folder, and a link to nothing fails.
    for (const char* file : {"tovrin", "tovrin-update-install"})
        if (::access((folder / file).c_str(), X_OK) != 0)
            return ::testing::AssertionFailure() << folder << " has no " << file;
    if (readText(folder / "tovrin.build").empty())
        return ::testing::AssertionFailure() << folder << " names no build";
    return ::testing::AssertionSuccess();
}

// A version as an install or an update lays it out, made by hand: its tovrin a program that runs
// until it is stopped, to stand for a Tovrin started from it.
void writeVersion(const fs::path& folder, const std::string& build)
{
    fs::create_directories(folder);
    // A real program and not a script: for a running script, the exe link in /proc names the
    // interpreter and not the file in this folder.
    fs::copy_file("/bin/sleep", folder / "tovrin", fs::copy_options::overwrite_existing);
    writeText(folder / "tovrin-update-install", "#!/bin/sh\n");
    for (const char* program : {"tovrin", "tovrin-update-install"})
        fs::permissions(folder / program, fs::perms::owner_all, fs::perm_options::add);
    writeText(folder / "tovrin.build", build + "\n");
}

// Starts the tovrin in `folder`, as a Tovrin started from that version; it runs until it is stopped.
ChildProcess runFrom(const fs::path& folder, const fs::path& log)
{
    // Replaces what an install put there with a program that accepts `infinity`. Nothing may be
    // running from the file yet: Linux refuses to write to a program that is being executed, and
    // the copy would throw.
    fs::copy_file("/bin/sleep", folder / "tovrin", fs::copy_options::overwrite_existing);
    auto running = ChildProcess::start({(folder / "tovrin").string(), "infinity"}, log);
    EXPECT_TRUE(running) << logTail(log);
    return std::move(*running);
}

// What an install left in `versions` beside the versions (its names begin with a dot), but for
// the folder `current` names.
std::set<std::string> leftovers(const UserInstallation& installation)
{
    std::set<std::string> names;
    std::error_code error;
    // With the error code, a missing `current` gives an empty name instead of an exception, and
    // then no dot name is left out.
    const auto current = fs::read_symlink(installation.root() / "current", error).filename();
    for (const auto& entry : fs::directory_iterator(installation.root() / "versions"))
        if (const auto name = entry.path().filename(); name.string().starts_with('.') && name != current)
            names.insert(name.string());
    for (const auto& entry : fs::directory_iterator(installation.root()))
        if (entry.path().filename().string().starts_with(".current"))
            names.insert(entry.path().filename().string());
    return names;
}

// A program for TOVRIN_INSTALL_STEP: it adds each step the install reaches to `steps(hook)`, and
// runs `action` (a shell command) at `step`.
fs::path writeHook(const fs::path& hook, const std::string& step, const std::string& action)
{
    // The step is recorded before the action runs, so `reached` sees it even when the action
    // blocks or kills the installer. With step `staged`, the test is false at `staged` alone and
    // the action runs; at other steps it is true and the hook exits with 0. $0 is the hook's own
    // path, so a hook called first writes to first.steps.
    writeText(hook, "#!/bin/sh\necho \"$1\" >>\"$0.steps\"\n[ \"$1\" != " + step + " ] || " + action + "\n");
    fs::permissions(hook, fs::perms::owner_all, fs::perm_options::add);
    // Tests use a hook's name again in their next round, and a record left from the last one would
    // make `reached` true too early.
    fs::remove(hook.string() + ".steps");
    return hook;
}

// The steps the install that ran `hook` has reached, one a line.
std::string steps(const fs::path& hook)
{
    return readText(hook.string() + ".steps");
}

bool reached(const fs::path& hook, const std::string& step)
{
    // The newlines at both ends make it match a whole line, the first one included: `moved` is
    // found in a record of locked, staged, moved, but `move` is not.
    return ("\n" + steps(hook)).find("\n" + step + "\n") != std::string::npos;
}

// The user's own files, which no install or uninstall touches.
const std::pair<fs::path, std::string> userFiles[] = {
    {".local/share/Tovrin/config.json", R"({"devices":[{"id":"saved"}]})"},
    {".local/share/tovrin/group-containers/group.com.tovrin.app.photos/snapshot.json", "{}"},
    {".config/tovrin/standard.json", R"({"launchAtLoginDefaultApplied": true})"},
};

// Gives each test a home with the user's files already in it, so that expectUserFilesKept can
// compare their text after an install or an uninstall.
class InstallTest : public ::testing::Test {
protected:
    InstallTest()
    {
        for (const auto& [path, text] : userFiles)
            writeText(home.path() / path, text);
    }

    // Returns the exit code, or -1 when the run gives none, which no test here expects. The log is
    // removed first, so log() speaks for this run and not for an earlier one.
    int install(const std::vector<std::string>& arguments = {}, const std::map<std::string, std::string>& environment = {})
    {
        fs::remove(home.path() / "install.log");
        return installation.run(arguments, home.path() / "install.log", environment).value_or(-1);
    }

    // What the last install printed.
    std::string log() const { return logTail(home.path() / "install.log"); }

    void expectUserFilesKept()
    {
        for (const auto& [path, text] : userFiles)
            EXPECT_EQ(readText(home.path() / path), text) << path;
    }

    // Must stay declared before `installation`, whose initializer reads its path.
    TemporaryHome home;
    UserInstallation installation{home.path()};
};

TEST_F(InstallTest, AnInstallOverAnOlderOneSwapsInTheBuildKeepsTheOneBeforeAndTheUsersFiles)
{
    // An older installation, a staging folder an interrupted install left, and an autostart entry
    // that a build tree's program wrote.
    writeText(installation.root() / "versions" / "0" / "tovrin", "#!/bin/sh\n");
    writeText(installation.root() / "versions" / "0" / "tovrin.build", "0\n");
    fs::create_directories(installation.root() / "versions" / ".install-stale");
    fs::create_directory_symlink("versions/0", installation.root() / "current");
    writeText(installation.autostartEntry(), autostartEntry("/src/build/dev/app/interface/tovrin --autostart", true));

    // The first round goes from build 0 to 1 and the second installs 1 over itself. Build 0 must
    // survive that one as well, and not be pushed out by 1 counting as its own predecessor.
    for (int round = 0; round < 2; ++round) {
        ASSERT_EQ(install(), 0) << log();
        EXPECT_EQ(fs::read_symlink(installation.root() / "current"), "versions/1");
        EXPECT_EQ(versions(installation), (std::set<std::string>{"0", "1"})) << "round " << round;
        for (const char* file : {"tovrin", "tovrin-update-install"})
            EXPECT_EQ(::access((installation.launcher().parent_path() / file).c_str(), X_OK), 0) << file;
        EXPECT_EQ(readText(installation.root() / "current" / "tovrin.build"), "1\n");
        // Both are resolved through their links, so they may be different paths as long as they
        // end at the same file.
        EXPECT_EQ(fs::canonical(installation.command()), fs::canonical(installation.launcher()));
        EXPECT_EQ(UserInstallation::exec(installation.menuEntry()), installation.launcher().string());
        EXPECT_EQ(UserInstallation::exec(installation.autostartEntry()), installation.launcher().string() + " --autostart");
        EXPECT_TRUE(fs::is_regular_file(installation.icon()));
        EXPECT_EQ(ChildProcess::run({"desktop-file-validate", installation.menuEntry().string()}, home.path() / "validate.log"), 0)
            << logTail(home.path() / "validate.log");
        expectUserFilesKept();
    }
}

TEST_F(InstallTest, AnUninstallRemovesAllThatTheInstallAddedAndLeavesTheUsersOwnFiles)
{
    const struct {
        const char* name;
        bool autostartOurs;
        bool autostartRemoved;
        bool tovrinRuns;
    } cases[] = {
        {"the autostart entry the installation wrote", true, true, false},
        {"an autostart entry of the user's own", false, false, false},
        // It would keep running and take an update into a folder that is gone.
        {"a Tovrin that runs from the installation, which quits first", true, true, true},
    };
    for (const auto& each : cases) {
        SCOPED_TRACE(each.name);
        ASSERT_EQ(install(), 0) << log();
        // Written after the install and before the uninstall, so the uninstall meets the entry of
        // this case and not one the install has rewritten.
        writeText(installation.autostartEntry(), autostartEntry(installation.launcher().string() + " --autostart", each.autostartOurs));
        std::optional<ChildProcess> running;
        if (each.tovrinRuns)
            running = runFrom(installation.root() / "versions" / "1", home.path() / "running.log");
        ASSERT_EQ(install({"--uninstall"}), 0) << log();
        // A wait of 0 gives it no time to end: it must have stopped by the time the uninstall
        // returned. 128 + 15 = 143 says that SIGTERM ended it.
        if (running)
            EXPECT_EQ(running->wait(std::chrono::milliseconds(0)), 128 + SIGTERM) << "it still runs";
        // symlink_status looks at the link itself; plain exists would follow it and miss a link
        // left pointing at nothing.
        for (const auto& path : {installation.root(), installation.command(), installation.menuEntry(), installation.icon()})
            EXPECT_FALSE(fs::exists(fs::symlink_status(path))) << path;
        EXPECT_EQ(fs::exists(installation.autostartEntry()), !each.autostartRemoved);
        expectUserFilesKept();
        // The user's own entry is still there after its round and must not reach the next install.
        fs::remove(installation.autostartEntry());
    }
}

TEST_F(InstallTest, TwoInstallsAtOnceTakeTurnsAndLeaveOneWholeInstallation)
{
    // A named pipe: `cat` on it blocks until something opens it for writing, and ends when that
    // writer closes it.
    const auto gate = home.path() / "gate";
    ASSERT_EQ(::mkfifo(gate.c_str(), 0600), 0);
    // The first install of a fresh installation, and the same build again after it.
    for (const char* held : {"locked", "staged", "moved", "linked"}) {
        SCOPED_TRACE(std::string("the first held where it has ") + held);
        fs::remove_all(installation.root());
        const auto first = writeHook(home.path() / "first", held, "cat " + gate.string() + " >/dev/null");
        auto firstInstall = installation.start({}, home.path() / "first.log", {{"TOVRIN_INSTALL_STEP", first.string()}});
        ASSERT_TRUE(firstInstall);
        ASSERT_TRUE(waitForService([&] { return reached(first, held); })) << logTail(home.path() / "first.log");

        const auto second = writeHook(home.path() / "second", "none", "true");
        auto secondInstall = installation.start({}, home.path() / "second.log", {{"TOVRIN_INSTALL_STEP", second.string()}});
        ASSERT_TRUE(secondInstall);
        std::optional<int> secondEnded;
        // An optional is true when it holds a value, so an exit code of 0 ends the wait too.
        // Without that half, a second install that ended without waiting would show up as a wait
        // that ran out.
        ASSERT_TRUE(waitForService([&] {
            return reached(second, "waiting") || (secondEnded = secondInstall->wait(std::chrono::milliseconds(0)));
        }));
        // Has to come before the gate opens. One more line here would mean that the second got
        // past the lock.
        EXPECT_EQ(steps(second), "waiting\n") << "the second went on while the first was writing";
        EXPECT_THAT(logTail(home.path() / "second.log"), ::testing::HasSubstr("waiting for"));

        // Opening blocks until the first's `cat` has the other end open, and closing gives it end
        // of file, so the hook returns and the first install goes on.
        std::ofstream(gate).close();
        EXPECT_EQ(firstInstall->wait(hangGuard), 0) << logTail(home.path() / "first.log");
        if (!secondEnded)
            secondEnded = secondInstall->wait(hangGuard);
        EXPECT_EQ(secondEnded, 0) << logTail(home.path() / "second.log");
        EXPECT_EQ(fs::read_symlink(installation.root() / "current"), "versions/1");
        EXPECT_TRUE(wholeVersion(installation.root() / "current"));
        EXPECT_EQ(versions(installation), (std::set<std::string>{"1"}));
    }
}

TEST_F(InstallTest, AnInstallOrAnUninstallWaitsWhileTheUpdateHelperHoldsTheLock)
{
    for (const auto& arguments : {std::vector<std::string>{}, std::vector<std::string>{"--uninstall"}}) {
        SCOPED_TRACE(arguments.empty() ? "an install" : "an uninstall");
        // Makes the root that the lock file lies in, and gives the uninstall something to remove.
        ASSERT_EQ(install(), 0) << log();
        // As the helper holds it while it swaps a version in.
        const int lock = ::open((installation.root() / "install.lock").c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0644);
        ASSERT_GE(lock, 0);
        ASSERT_EQ(::flock(lock, LOCK_EX), 0);
        const auto hook = writeHook(home.path() / "hook", "none", "true");
        auto waiting = installation.start(arguments, home.path() / "waiting.log", {{"TOVRIN_INSTALL_STEP", hook.string()}});
        ASSERT_TRUE(waiting);
        std::optional<int> ended;
        EXPECT_TRUE(waitForService([&] { return reached(hook, "waiting") || (ended = waiting->wait(std::chrono::milliseconds(0))); }));
        EXPECT_EQ(steps(hook), "waiting\n") << "it went on while the helper held the lock";
        ::close(lock);
        if (!ended)
            ended = waiting->wait(hangGuard);
        EXPECT_EQ(ended, 0) << logTail(home.path() / "waiting.log");
    }
}

TEST_F(InstallTest, AnInstallStoppedAtAnyStepLeavesAWholeVersionCurrentAndTheNextOneTidiesUp)
{
    const struct {
        const char* name;
        bool sameBuild;
        std::vector<std::string> steps;
    } kinds[] = {
        {"a newer build", false, {"locked", "staged", "moved", "linked"}},
        // Its folder is replaced while `current` names it.
        {"the same build again", true, {"locked", "staged", "copied", "aside", "moved", "linked"}},
    };
    for (const auto& kind : kinds) {
        for (const auto& step : kind.steps) {
            for (const int signal : {SIGTERM, SIGKILL}) {
                SCOPED_TRACE(std::string(kind.name) + ", " + strsignal(signal) + " where it has " + step);
                fs::remove_all(installation.root());
                if (kind.sameBuild) {
                    ASSERT_EQ(install(), 0) << log();
                } else {
                    writeVersion(installation.root() / "versions" / "0", "0");
                    fs::create_directory_symlink("versions/0", installation.root() / "current");
                }
                // $PPID is expanded by the hook's shell and names the process that started the
                // hook, the installer. That is then expected to end with 128 + 15 = 143 or 128 + 9
                // = 137.
                const auto hook = writeHook(home.path() / "hook", step, "kill -" + std::to_string(signal) + " $PPID");
                EXPECT_EQ(install({}, {{"TOVRIN_INSTALL_STEP", hook.string()}}), 128 + signal) << log();
                EXPECT_TRUE(reached(hook, step)) << steps(hook);
                EXPECT_TRUE(wholeVersion(installation.root() / "current"));
                // SIGKILL can't be caught, so the installer has no chance to tidy up then; the
                // next install has to do that, as the checks below expect after both signals.
                if (signal == SIGTERM)
                    EXPECT_EQ(leftovers(installation), std::set<std::string>{}) << "it tidies up as it stops";

                ASSERT_EQ(install(), 0) << log();
                EXPECT_EQ(fs::read_symlink(installation.root() / "current"), "versions/1");
                EXPECT_TRUE(wholeVersion(installation.root() / "current"));
                EXPECT_EQ(leftovers(installation), std::set<std::string>{});
                // A newer build keeps 0 as the version before it. The same build has none before
                // it, so 1 stands alone.
                EXPECT_EQ(versions(installation), (kind.sameBuild ? std::set<std::string>{"1"} : std::set<std::string>{"0", "1"}));
            }
        }
    }
}

TEST_F(InstallTest, AnInstallKeepsTheVersionsThatATovrinRunsFromAndSaysTheyRunOnUntilTheyQuit)
{
    const auto versionsFolder = installation.root() / "versions";
    writeVersion(versionsFolder / "0", "0");
    fs::create_directory_symlink("versions/0", installation.root() / "current");
    auto running = runFrom(versionsFolder / "0", home.path() / "running.log");
    ASSERT_EQ(install(), 0) << log();
    EXPECT_THAT(log(), ::testing::HasSubstr("keeps the version it started with until you quit it"));
    // A further install, over another version since: 0 is neither the one installed nor the one
    // before it, and stays while it runs.
    writeVersion(versionsFolder / "2", "2");
    fs::remove(installation.root() / "current");
    fs::create_directory_symlink("versions/2", installation.root() / "current");
    ASSERT_EQ(install(), 0) << log();
    EXPECT_EQ(versions(installation), (std::set<std::string>{"0", "1", "2"}));
    EXPECT_TRUE(wholeVersion(versionsFolder / "0"));
    running.stop();

    // The same build again, while a Tovrin runs from it: its folder stays, aside, until it quits.
    auto sameBuild = runFrom(versionsFolder / "1", home.path() / "running.log");
    ASSERT_EQ(install(), 0) << log();
    EXPECT_THAT(log(), ::testing::HasSubstr("keeps the version it started with until you quit it"));
    // The kernel keeps this link on the program's file when its folder is renamed, so it gives the
    // place the folder was moved to. Had the file been deleted, the link would end in "(deleted)"
    // and the check below would fail. It has to be read before the stop, as it goes with the
    // process.
    const auto started = fs::read_symlink("/proc/" + std::to_string(sameBuild.pid()) + "/exe");
    EXPECT_TRUE(fs::exists(started)) << started;
    EXPECT_TRUE(wholeVersion(installation.root() / "current"));
    EXPECT_EQ(fs::read_symlink(installation.root() / "current"), "versions/1");
    sameBuild.stop();
    ASSERT_EQ(install(), 0) << log();
    EXPECT_THAT(log(), ::testing::Not(::testing::HasSubstr("until you quit it")));
    EXPECT_FALSE(fs::exists(started)) << "it goes once nothing runs from it";
    EXPECT_EQ(leftovers(installation), std::set<std::string>{});
}

TEST_F(InstallTest, AnUpdateHeldForWhenTovrinQuitsStaysWhenItIsNewerAndTheInstallSaysWhatBecomesOfIt)
{
    const struct {
        const char* name;
        bool tovrinRuns;
        const char* staged;
        bool kept;
        const char* said;
    } cases[] = {
        {"a newer build, held by the Tovrin that runs", true, "5", true, "installs build 5 when you quit it"},
        // It would take the installation back to it.
        {"the build installed, held by the Tovrin that runs", true, "1", false, "build 1 that Tovrin was to install when you quit it"},
        {"a newer build that no Tovrin holds any longer", false, "5", false, ""},
    };
    for (const auto& each : cases) {
        SCOPED_TRACE(each.name);
        fs::remove_all(installation.root());
        writeVersion(installation.root() / "versions" / "0", "0");
        fs::create_directory_symlink("versions/0", installation.root() / "current");
        // The name carries the build, as in .staging-5-a1b2c3, and so does the tovrin.build
        // inside. The installer brings build 1, so 5 is newer and 1 is not.
        const auto staged = installation.root() / "versions" / (std::string(".staging-") + each.staged + "-a1b2c3");
        writeVersion(staged, each.staged);
        std::optional<ChildProcess> running;
        // Runs from version 0 and not from the staged folder, so that folder isn't kept for being
        // in use itself.
        if (each.tovrinRuns)
            running = runFrom(installation.root() / "versions" / "0", home.path() / "running.log");
        ASSERT_EQ(install(), 0) << log();
        EXPECT_EQ(fs::exists(staged), each.kept);
        EXPECT_THAT(log(), ::testing::HasSubstr(each.said));
    }
}

TEST_F(InstallTest, AnOlderBuildOverANewerOneSaysSoAndKeepsTheNewerAsTheVersionBefore)
{
    // A clone's build 1 over an installation that has updated itself to 10, from 9 or from 1.
    for (const char* before : {"9", "1"}) {
        SCOPED_TRACE(std::string("updated from ") + before);
        fs::remove_all(installation.root());
        for (const std::string build : {before, "10"})
            writeVersion(installation.root() / "versions" / build, build);
        fs::create_directory_symlink("versions/10", installation.root() / "current");
        ASSERT_EQ(install(), 0) << log();
        EXPECT_EQ(fs::read_symlink(installation.root() / "current"), "versions/1");
        // What stays is the build installed and the one that was current. In the first round 9 is
        // neither and goes; in the second, 1 is the build installed and 10 the one before.
        EXPECT_EQ(versions(installation), (std::set<std::string>{"1", "10"}));
        EXPECT_TRUE(wholeVersion(installation.root() / "versions" / "10"));
        EXPECT_THAT(log(), ::testing::HasSubstr("older than build 10"));
    }
}

TEST_F(InstallTest, TheCommandTheMenuEntryAndTheAutostartEntryAllStartTheOneInstallation)
{
    // Shares the home with `installation` but has a data folder of its own, so the two compete for
    // the same user's command and entries.
    const UserInstallation elsewhere(home.path(), home.path() / "data");
    const auto startsOnly = [&](const UserInstallation& started) {
        EXPECT_EQ(fs::canonical(started.command()), fs::canonical(started.launcher()));
        EXPECT_EQ(UserInstallation::exec(started.menuEntry()), started.launcher().string());
        EXPECT_EQ(UserInstallation::exec(started.autostartEntry()), started.launcher().string() + " --autostart");
    };
    ASSERT_EQ(install(), 0) << log();
    writeText(installation.autostartEntry(), autostartEntry(installation.launcher().string() + " --autostart", true));

    // With XDG_DATA_HOME elsewhere, it would move the command and the autostart entry while the
    // desktop's menu goes on starting the installation it knows.
    const auto elsewhereLog = home.path() / "elsewhere.log";
    EXPECT_EQ(elsewhere.run({}, elsewhereLog, {}), 1);
    EXPECT_THAT(logTail(elsewhereLog), ::testing::HasSubstr(installation.root().string()));
    startsOnly(installation);
    EXPECT_FALSE(fs::exists(elsewhere.root() / "current"));
    // Nor does it say that it uninstalled what was never installed there.
    EXPECT_EQ(elsewhere.run({"--uninstall"}, elsewhereLog, {}), 1);
    EXPECT_THAT(logTail(elsewhereLog), ::testing::HasSubstr("Tovrin is not installed in"));
    startsOnly(installation);

    // Once that one is gone, all three follow the new place.
    ASSERT_EQ(install({"--uninstall"}), 0) << log();
    // The uninstall took the marked entry away. This one names another program, so the new install
    // has to point it at its own launcher for the last check to pass.
    writeText(installation.autostartEntry(), autostartEntry("/src/build/dev/app/interface/tovrin --autostart", true));
    ASSERT_EQ(elsewhere.run({}, elsewhereLog, {}), 0) << logTail(elsewhereLog);
    startsOnly(elsewhere);
}

}
}
