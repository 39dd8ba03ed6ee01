#include "tests/support/ChildProcess.h"
#include "tests/support/FileText.h"
#include "tests/support/ServiceWaits.h"
#include "tests/support/TemporaryHome.h"
#include "tests/support/UserInstallation.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <set>

namespace tovrin::testing {
namespace {

namespace fs = std::filesystem;

std::string autostartEntry(const std::string& exec, bool ours)
{
    return "[Desktop Entry]\nType=Application\nName=Tovrin\nExec=" + exec + "\n" + (ours ? "X-Tovrin-Autostart=true\n" : "");
}

std::set<std::string> versions(const UserInstallation& installation)
{
    std::set<std::string> names;
    for (const auto& entry : fs::directory_iterator(installation.root() / "versions"))
        names.insert(entry.path().filename().string());
    return names;
}

// The user's own files, which no install or uninstall touches.
const std::pair<fs::path, std::string> userFiles[] = {
    {".local/share/Tovrin/config.json", R"({"devices":[{"id":"saved"}]})"},
    {".local/share/tovrin/group-containers/group.com.tovrin.app.photos/snapshot.json", "{}"},
    {".config/tovrin/standard.json", R"({"launchAtLoginDefaultApplied": true})"},
};

class InstallTest : public ::testing::Test {
protected:
    InstallTest()
    {
        for (const auto& [path, text] : userFiles)
            writeText(home.path() / path, text);
    }

    int install(const std::vector<std::string>& arguments = {})
    {
        return installation.run(arguments, home.path() / "install.log", {}).value_or(-1);
    }

    std::string log() const { return logTail(home.path() / "install.log"); }

    void expectUserFilesKept()
    {
        for (const auto& [path, text] : userFiles)
            EXPECT_EQ(readText(home.path() / path), text) << path;
    }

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

    for (int round = 0; round < 2; ++round) {
        ASSERT_EQ(install(), 0) << log();
        EXPECT_EQ(fs::read_symlink(installation.root() / "current"), "versions/1");
        EXPECT_EQ(versions(installation), (std::set<std::string>{"0", "1"})) << "round " << round;
        for (const char* file : {"tovrin", "tovrin-update-install"})
            EXPECT_EQ(::access((installation.launcher().parent_path() / file).c_str(), X_OK), 0) << file;
        EXPECT_EQ(readText(installation.root() / "current" / "tovrin.build"), "1\n");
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
    } cases[] = {
        {"the autostart entry the installation wrote", true, true},
        {"an autostart entry of the user's own", false, false},
    };
    for (const auto& each : cases) {
        SCOPED_TRACE(each.name);
        ASSERT_EQ(install(), 0) << log();
        writeText(installation.autostartEntry(), autostartEntry(installation.launcher().string() + " --autostart", each.autostartOurs));
        ASSERT_EQ(install({"--uninstall"}), 0) << log();
        for (const auto& path : {installation.root(), installation.command(), installation.menuEntry(), installation.icon()})
            EXPECT_FALSE(fs::exists(fs::symlink_status(path))) << path;
        EXPECT_EQ(fs::exists(installation.autostartEntry()), !each.autostartRemoved);
        expectUserFilesKept();
        fs::remove(installation.autostartEntry());
    }
}

}
}
