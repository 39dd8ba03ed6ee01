#include "platform/updates/VersionSwap.h"
#include "tests/app/interface/shell/HeldConnection.h"
#include "tests/support/ChildProcess.h"
#include "tests/support/FileText.h"
#include "tests/support/ServiceWaits.h"
#include "tests/support/TemporaryHome.h"
#include "tests/support/UserInstallation.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <grp.h>
#include <sched.h>
#include <sys/mount.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <filesystem>
#include <optional>
#include <set>
#include <sstream>
#include <string>

namespace tovrin::interface {
namespace {

namespace fs = std::filesystem;
using tovrin::testing::ChildProcess;
using tovrin::testing::logTail;

// The ordinary user who owns the installation and runs the application, which hides from them in
// /proc as it hides from every user but root.
constexpr uid_t nobody = 65534;

// The versions that `user` is told run from `root`, asked in a process of theirs.
std::optional<std::set<std::string>> runningVersionsAs(uid_t user, const platform::updates::InstallRoot& root)
{
    int answer[2];
    if (::pipe(answer) != 0)
        return std::nullopt;
    const pid_t asking = ::fork();
    if (asking == 0) {
        ::close(answer[0]);
        if (::setgroups(0, nullptr) != 0 || ::setgid(user) != 0 || ::setuid(user) != 0)
            ::_exit(1);
        std::string names;
        for (const auto& name : platform::updates::runningVersions(root))
            names += name + "\n";
        const bool written = ::write(answer[1], names.data(), names.size()) == ssize_t(names.size());
        ::_exit(written ? 0 : 1);
    }
    ::close(answer[1]);
    std::string names;
    char buffer[256];
    for (ssize_t read = 0; (read = ::read(answer[0], buffer, sizeof buffer)) > 0;)
        names.append(buffer, size_t(read));
    ::close(answer[0]);
    int status = 0;
    if (asking < 0 || ::waitpid(asking, &status, 0) != asking || status != 0)
        return std::nullopt;
    std::set<std::string> running;
    std::istringstream lines(names);
    for (std::string name; std::getline(lines, name);)
        running.insert(name);
    return running;
}

// An overlay at `target` whose layers are file systems of their own, as a container's home has
// it, in a mount namespace that this process (and what it starts from here on) alone sees: stat
// names the layers' devices for its files, the lock table the overlay's.
class OverlayMount {
public:
    explicit OverlayMount(const fs::path& target) : target_(target)
    {
        std::string layers = (fs::temp_directory_path() / "tovrin-overlay-XXXXXX").string();
        if (::unshare(CLONE_NEWNS) != 0 || ::mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr) != 0 ||
            !::mkdtemp(layers.data()))
            return;
        layers_ = layers;
        for (const auto* layer : {"lower", "upper"}) {
            fs::create_directory(layers_ / layer);
            if (::mount("tmpfs", (layers_ / layer).c_str(), "tmpfs", 0, "mode=0755") != 0)
                return;
        }
        fs::create_directory(layers_ / "upper" / "data");
        fs::create_directory(layers_ / "upper" / "work");
        fs::create_directories(target_);
        const std::string options = "lowerdir=" + (layers_ / "lower").string() + ",upperdir=" +
                                    (layers_ / "upper" / "data").string() + ",workdir=" +
                                    (layers_ / "upper" / "work").string();
        mounted_ = ::mount("overlay", target_.c_str(), "overlay", 0, options.c_str()) == 0;
    }
    ~OverlayMount()
    {
        ::umount2(target_.c_str(), MNT_DETACH);
        if (layers_.empty())
            return;
        for (const auto* layer : {"lower", "upper"})
            ::umount2((layers_ / layer).c_str(), MNT_DETACH);
        std::error_code ignored;
        fs::remove_all(layers_, ignored);
    }
    OverlayMount(const OverlayMount&) = delete;
    OverlayMount& operator=(const OverlayMount&) = delete;

    bool mounted() const { return mounted_; }

private:
    fs::path target_;
    fs::path layers_;
    bool mounted_ = false;
};

// An installation of the build under test that belongs to an ordinary user, with the real
// application started from it as that user: the user's installer and update helper must see it
// although it is not dumpable.
class RunningVersionTest : public ::testing::Test {
protected:
    void SetUp() override { ASSERT_NO_FATAL_FAILURE(installAndStart()); }

    void installAndStart()
    {
        ASSERT_EQ(installation.run({}, home.path() / "install.log", {}), 0) << logTail(home.path() / "install.log");
        build = tovrin::testing::readText(installation.root() / "current" / "tovrin.build");
        build.erase(build.find_last_not_of('\n') + 1);
        fs::create_directory(runtime);
        fs::permissions(runtime, fs::perms::owner_all);
        ASSERT_EQ(::lchown(home.path().c_str(), nobody, nobody), 0);
        for (const auto& entry : fs::recursive_directory_iterator(home.path()))
            ASSERT_EQ(::lchown(entry.path().c_str(), nobody, nobody), 0) << entry.path();
        // cmake --install writes its manifest into the tree it installs.
        const auto manifest = tovrin::testing::UserInstallation::buildTree() / "install_manifest.txt";
        ASSERT_EQ(::chown(manifest.c_str(), nobody, nobody), 0);

        application = ChildProcess::start({"setpriv", "--reuid=65534", "--regid=65534", "--clear-groups",
                                           installation.launcher().string()},
                                          log, {{"XDG_RUNTIME_DIR", runtime.string()}, {"QT_QPA_PLATFORM", "offscreen"},
                                                {"ASAN_OPTIONS", "detect_leaks=0"}});
        ASSERT_TRUE(application);
        ASSERT_TRUE(testing::waitForAnswerAt(QString::fromStdString((runtime / "tovrin.socket").string())))
            << logTail(log);
    }

    // Runs scripts/install with `arguments` as the user who owns the installation.
    std::optional<int> installAsTheUser(const std::vector<std::string>& arguments)
    {
        fs::remove(home.path() / "install.log");
        return installation.as(nobody).run(arguments, home.path() / "install.log", {});
    }

    // What the user's last install printed.
    std::string installLog() const { return logTail(home.path() / "install.log"); }

    tovrin::testing::TemporaryHome home;
    tovrin::testing::UserInstallation installation{home.path()};
    fs::path runtime = home.path() / "runtime";
    fs::path log = home.path() / "tovrin.log";
    std::string build;
    std::optional<ChildProcess> application;
};

TEST_F(RunningVersionTest, TheUsersUpdateHelperSeesTheVersionItsTovrinRunsFrom)
{
    const platform::updates::InstallRoot root{.root = installation.root()};
    EXPECT_EQ(runningVersionsAs(nobody, root), std::set<std::string>{build});
    application->stop();
    EXPECT_EQ(runningVersionsAs(nobody, root), std::set<std::string>{});
}

TEST_F(RunningVersionTest, TheUsersInstallKeepsTheVersionItsTovrinRunsFromAndTheirUninstallQuitsIt)
{
    // The same build again: its folder goes aside, and stays there while the Tovrin runs.
    ASSERT_EQ(installAsTheUser({}), 0) << installLog();
    EXPECT_THAT(installLog(), ::testing::HasSubstr("keeps the version it started with until you quit it"));
    const auto started = fs::read_symlink("/proc/" + std::to_string(application->pid()) + "/exe");
    EXPECT_TRUE(fs::exists(started)) << started;

    ASSERT_EQ(installAsTheUser({"--uninstall"}), 0) << installLog();
    EXPECT_TRUE(application->wait(std::chrono::milliseconds(0)).has_value()) << "it still runs";
    EXPECT_FALSE(fs::exists(installation.root()));
}

// The same on an overlay, where the devices that stat names are not those of the lock table.
class RunningVersionOnAnOverlayTest : public RunningVersionTest {
protected:
    void SetUp() override
    {
        ASSERT_TRUE(overlay.mounted()) << "cannot mount an overlay: " << std::strerror(errno);
        ASSERT_NO_FATAL_FAILURE(installAndStart());
        struct stat executable {}, folder {};
        ASSERT_EQ(::stat(installation.launcher().c_str(), &executable), 0);
        ASSERT_EQ(::stat(installation.dataHome().c_str(), &folder), 0);
        ASSERT_NE(executable.st_dev, folder.st_dev) << "the overlay names its files' devices as its own";
    }

    OverlayMount overlay{installation.dataHome()};
};

TEST_F(RunningVersionOnAnOverlayTest, TheUsersUpdateHelperSeesTheVersionAndTheirUninstallQuitsItsTovrin)
{
    const platform::updates::InstallRoot root{.root = installation.root()};
    EXPECT_EQ(runningVersionsAs(nobody, root), std::set<std::string>{build});
    ASSERT_EQ(installAsTheUser({"--uninstall"}), 0) << installLog();
    EXPECT_TRUE(application->wait(std::chrono::milliseconds(0)).has_value()) << "it still runs";
    EXPECT_FALSE(fs::exists(installation.root()));
}

}
}
