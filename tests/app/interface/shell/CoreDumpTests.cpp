#include "tests/app/interface/shell/HeldConnection.h"
#include "tests/support/ChildProcess.h"
#include "tests/support/ServiceWaits.h"

#include <QTemporaryDir>
#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <optional>
#include <string>
#include <vector>

namespace tovrin::interface {
namespace {

// A user of the machine other than root, whom root's own access to every process cannot hide.
constexpr uid_t nobody = 65534;

// The soft limit on the process's core size, as the kernel shows it.
std::optional<std::string> coreLimit(pid_t pid)
{
    std::ifstream limits("/proc/" + std::to_string(pid) + "/limits");
    for (std::string line; std::getline(limits, line);)
        if (line.starts_with("Max core file size")) {
            const auto value = line.find_first_not_of(' ', 18);
            return line.substr(value, line.find(' ', value) - value);
        }
    return std::nullopt;
}

// The owner the kernel gives the process's files in /proc: its user while it may be dumped,
// root once it may not.
std::optional<uid_t> procOwner(pid_t pid)
{
    struct stat status {};
    if (::stat(("/proc/" + std::to_string(pid) + "/status").c_str(), &status) != 0)
        return std::nullopt;
    return status.st_uid;
}

// The application makes no core while it runs, which would hold the passwords and tokens in its
// memory: it is not dumpable, which also keeps the user's other processes out of its memory, and
// its core limit tells a crash handler so. It is started as a shell with cores allowed starts it,
// as a user of its own when the test runs as root.
TEST(CoreDumpTest, TheRunningApplicationCannotBeDumped)
{
    QTemporaryDir directory;
    const std::filesystem::path home = directory.path().toStdString();
    const auto runtime = home / "runtime";
    std::filesystem::create_directory(runtime);
    std::filesystem::permissions(runtime, std::filesystem::perms::owner_all);
    const bool asRoot = ::geteuid() == 0;
    const uid_t user = asRoot ? nobody : ::geteuid();
    if (asRoot)
        for (const auto& path : {home, runtime})
            ASSERT_EQ(::chown(path.c_str(), nobody, nobody), 0);
    // Cores as far as the limits the test inherits allow: sudo gives its command a hard limit of 0,
    // which not even root may raise without CAP_SYS_RESOURCE. Being undumpable needs no core limit.
    std::vector<std::string> command{"sh", "-c", "ulimit -S -c \"$(ulimit -H -c)\" && exec \"$@\"", "sh"};
    if (asRoot)
        command.insert(command.end(), {"setpriv", "--reuid=65534", "--regid=65534", "--clear-groups"});
    command.push_back(TOVRIN_EXECUTABLE);
    const auto log = home / "log";
    auto application = tovrin::testing::ChildProcess::start(
        command, log,
        {{"HOME", home.string()}, {"XDG_RUNTIME_DIR", runtime.string()}, {"QT_QPA_PLATFORM", "offscreen"},
         // Sanitized builds lower the limit of their own accord.
         {"ASAN_OPTIONS", "detect_leaks=0:disable_coredump=0"}});
    ASSERT_TRUE(application);

    ASSERT_TRUE(testing::waitForAnswerAt(QString::fromStdString((runtime / "tovrin.socket").string())))
        << tovrin::testing::logTail(log);
    EXPECT_EQ(procOwner(application->pid()), uid_t(0)) << "the application runs as " << user << " and may be dumped";
    EXPECT_EQ(coreLimit(application->pid()), "0");
}

}
}
