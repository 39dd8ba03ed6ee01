#include "app/interface/shell/InstanceServer.h"
#include "app/interface/shell/SingleInstance.h"
#include "platform/files/FileDescriptor.h"
#include "tests/app/interface/bridge/Eventually.h"
#include "tests/app/interface/bridge/ManualTimers.h"
#include "tests/app/interface/shell/HeldConnection.h"
#include "tests/support/ChildProcess.h"
#include "tests/support/ServiceWaits.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QLocalSocket>
#include <QSocketNotifier>
#include <QTemporaryDir>
#include <QThread>
#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/file.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <deque>
#include <filesystem>
#include <map>
#include <thread>
#include <vector>

namespace tovrin::interface {
namespace {

using namespace std::chrono_literals;
using testing::eventually;
using testing::HeldConnection;

// The process may open at most `more` descriptors beyond those it holds now, while this lives.
class DescriptorLimit {
public:
    explicit DescriptorLimit(rlim_t more)
    {
        ::getrlimit(RLIMIT_NOFILE, &previous_);
        const auto open = std::distance(std::filesystem::directory_iterator("/proc/self/fd"),
                                        std::filesystem::directory_iterator());
        rlimit lowered = previous_;
        lowered.rlim_cur = rlim_t(open) + more;
        ::setrlimit(RLIMIT_NOFILE, &lowered);
    }
    ~DescriptorLimit() { ::setrlimit(RLIMIT_NOFILE, &previous_); }
    DescriptorLimit(const DescriptorLimit&) = delete;
    DescriptorLimit& operator=(const DescriptorLimit&) = delete;

private:
    rlimit previous_{};
};

enum class Outcome { cameFirst, heard, notHeard };

class SingleInstanceTest : public ::testing::Test {
protected:
    // A later launch, on a thread of its own as in a process of its own, while this thread's loop
    // serves the first instance.
    static Outcome launch(const QString& path)
    {
        std::atomic<bool> done = false;
        Outcome outcome{};
        std::thread launching([&] {
            const auto claimed = SingleInstance::claim(path);
            outcome = claimed                                          ? Outcome::cameFirst
                      : claimed.error() == SingleInstance::Refusal::heard ? Outcome::heard
                                                                         : Outcome::notHeard;
            done = true;
        });
        while (!done)
            QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
        launching.join();
        return outcome;
    }

    void claimFirst(Timers& timers = Timers::real())
    {
        auto claimed = SingleInstance::claim(socketPath, timers);
        ASSERT_TRUE(claimed && *claimed);
        first = std::move(*claimed);
        QObject::connect(first.get(), &SingleInstance::reopenRequested, [this] { ++reopened; });
    }

    QTemporaryDir directory;
    QString socketPath = directory.filePath("tovrin.socket");
    std::unique_ptr<SingleInstance> first;
    int reopened = 0;
    testing::ManualTimers timers;
};

TEST_F(SingleInstanceTest, ASecondLaunchAsksTheFirstToReopenAndEnds)
{
    claimFirst();

    // Answered once the first has acted.
    EXPECT_EQ(launch(socketPath), Outcome::heard);
    EXPECT_EQ(reopened, 1);
    EXPECT_EQ(launch(socketPath), Outcome::heard);
    EXPECT_EQ(reopened, 2);
}

TEST_F(SingleInstanceTest, ASocketLeftByACrashedInstanceIsTakenOver)
{
    // A bound socket whose process is gone: the file stays and nobody accepts.
    const int stale = ::socket(AF_UNIX, SOCK_STREAM, 0);
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    const auto path = socketPath.toLocal8Bit();
    std::strncpy(address.sun_path, path.constData(), sizeof(address.sun_path) - 1);
    ASSERT_EQ(::bind(stale, reinterpret_cast<sockaddr*>(&address), sizeof(address)), 0);
    ::close(stale);

    claimFirst();
    EXPECT_EQ(launch(socketPath), Outcome::heard);
    EXPECT_EQ(reopened, 1);
}

TEST_F(SingleInstanceTest, GarbageOnTheSocketIsIgnored)
{
    claimFirst();
    for (const auto& garbage : {QByteArray("show everything\n"), QByteArray(4096, 'x'), QByteArray("reopenx")}) {
        QLocalSocket socket;
        socket.connectToServer(socketPath);
        ASSERT_TRUE(socket.waitForConnected(5000));
        socket.write(garbage);
        socket.waitForBytesWritten(5000);
        socket.disconnectFromServer();
    }
    // A real request afterwards still gets through, and only it counts.
    EXPECT_EQ(launch(socketPath), Outcome::heard);
    QCoreApplication::processEvents();
    EXPECT_EQ(reopened, 1);
}

TEST_F(SingleInstanceTest, TwoLaunchesAtOnceNeverBothComeFirst)
{
    for (int round = 0; round < 10; ++round) {
        const auto path = directory.filePath(QStringLiteral("race-%1.socket").arg(round));
        std::atomic<int> decided = 0;
        std::atomic<int> firsts = 0;
        const auto launch = [&] {
            auto instance = SingleInstance::claim(path);
            if (instance && *instance)
                ++firsts;
            ++decided;
            // Both hold on to what they got until both have decided, the first answering the other.
            while (decided < 2)
                QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
        };
        // Threads with an event loop, for the one that comes first to serve its socket.
        const std::unique_ptr<QThread> one(QThread::create(launch));
        const std::unique_ptr<QThread> two(QThread::create(launch));
        one->start();
        two->start();
        one->wait();
        two->wait();
        EXPECT_EQ(firsts.load(), 1) << "round " << round;
    }
}

TEST_F(SingleInstanceTest, ALinkInTheLocksPlaceIsNotFollowed)
{
    const auto elsewhere = directory.filePath("elsewhere");
    ASSERT_TRUE(QFile::link(elsewhere, socketPath + ".lock"));
    claimFirst();
    EXPECT_FALSE(QFile::exists(elsewhere)) << "the lock was made through the link";
    EXPECT_EQ(launch(socketPath), Outcome::heard);
}

TEST_F(SingleInstanceTest, ALockHeldElsewhereIsWaitedForOnlyAWhile)
{
    const platform::files::FileDescriptor held(
        ::open(QFile::encodeName(socketPath + ".lock").constData(), O_RDWR | O_CREAT, 0600));
    ASSERT_EQ(::flock(held.get(), LOCK_EX), 0);
    EXPECT_TRUE(SingleInstance::claim(socketPath, timers, 0ms));
}

// Without XDG_RUNTIME_DIR, as a session without a login manager has it: the user's caches are
// in `directory`, and a temporary folder where anybody may make anything is beside them.
class CachesFolderTest : public SingleInstanceTest {
protected:
    CachesFolderTest()
        : runtime_(qgetenv("XDG_RUNTIME_DIR")), caches_(qgetenv("XDG_CACHE_HOME")), temporary_(qgetenv("TMPDIR")),
          home_(qgetenv("HOME"))
    {
        qunsetenv("XDG_RUNTIME_DIR");
        qputenv("XDG_CACHE_HOME", QFile::encodeName(caches));
        qputenv("HOME", QFile::encodeName(directory.path()));
        qputenv("TMPDIR", QFile::encodeName(temporary.path()));
        ::chmod(QFile::encodeName(directory.path()).constData(), 0700);
    }
    ~CachesFolderTest() override
    {
        restore("XDG_RUNTIME_DIR", runtime_);
        restore("XDG_CACHE_HOME", caches_);
        restore("TMPDIR", temporary_);
        restore("HOME", home_);
    }

    // Missing at first, as in a home that has never had one.
    const QString caches = directory.filePath(QStringLiteral("cache"));
    const QString folder = caches + QStringLiteral("/tovrin-instance");
    // Where a launch looks when the caches are refused.
    const QString fallback = directory.filePath(QStringLiteral(".local/state/tovrin-instance"));
    QTemporaryDir temporary;

private:
    static void restore(const char* name, const QByteArray& value)
    {
        if (value.isNull())
            qunsetenv(name);
        else
            qputenv(name, value);
    }

    QByteArray runtime_;
    QByteArray caches_;
    QByteArray temporary_;
    QByteArray home_;
};

// The folder of the socket a launch would use; empty when there is none.
QString socketFolder()
{
    const auto path = SingleInstance::defaultSocketPath();
    return path ? QFileInfo(*path).absolutePath() : QString();
}

// A group that is not the user's own private one, to give folders to.
constexpr gid_t sharedGroup = 100;

TEST_F(CachesFolderTest, TheSocketLivesInAFolderOfTheUsersOwnThatNobodyElseMayEnter)
{
    // What another user made first in the temporary folder is not where the instance is looked for.
    ASSERT_EQ(::mkdir(QFile::encodeName(temporary.filePath(QStringLiteral("tovrin-%1").arg(::getuid()))).constData(), 0777), 0);
    for (int launch = 0; launch < 2; ++launch) {
        const auto path = SingleInstance::defaultSocketPath();
        ASSERT_TRUE(path);
        EXPECT_EQ(QFileInfo(*path).absolutePath(), folder);
        for (const auto& made : {caches, folder}) {
            SCOPED_TRACE(made.toStdString());
            struct stat status {};
            ASSERT_EQ(::lstat(QFile::encodeName(made).constData(), &status), 0);
            EXPECT_TRUE(S_ISDIR(status.st_mode));
            EXPECT_EQ(status.st_uid, ::getuid());
            EXPECT_EQ(status.st_mode & 0777, 0700u);
        }
    }
    socketPath = *SingleInstance::defaultSocketPath();
    claimFirst();
    EXPECT_EQ(launch(socketPath), Outcome::heard);
}

TEST_F(CachesFolderTest, AFolderSomebodyElseCouldReachIsPassedOverForAPrivateOneInTheHome)
{
    const auto encoded = QFile::encodeName(folder);
    const auto cachesName = QFile::encodeName(caches);
    const auto target = directory.filePath("target");
    const struct {
        const char* name;
        std::function<bool()> make;
        bool kept;  // whether the caches' folder is still used
    } cases[] = {
        {"open to others",
         [&] { return ::mkdir(encoded.constData(), 0755) == 0 && ::chmod(encoded.constData(), 0755) == 0; }, false},
        {"a link to a private folder",
         [&] {
             return QDir().mkdir(target) && ::chmod(QFile::encodeName(target).constData(), 0700) == 0 &&
                    QFile::link(target, folder);
         },
         false},
        {"a file", [&] { return QFile(folder).open(QIODevice::WriteOnly); }, false},
        {"in caches others may change",
         [&] { return ::chmod(cachesName.constData(), 0777) == 0 && ::mkdir(encoded.constData(), 0700) == 0; }, false},
        {"in caches a shared group may change",
         [&] { return ::chown(cachesName.constData(), ::getuid(), sharedGroup) == 0 && ::chmod(cachesName.constData(), 0775) == 0; },
         false},
        {"another user's",
         [&] {
             return ::mkdir(encoded.constData(), 0700) == 0 &&
                    ::chown(encoded.constData(), ::getuid() + 1, ::getgid()) == 0;
         },
         false},
        // Under umask 002 where each user has a group of their own.
        {"in caches the user's own group may change",
         [&] { return ::chown(cachesName.constData(), ::getuid(), ::getgid()) == 0 && ::chmod(cachesName.constData(), 0775) == 0; },
         true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        std::filesystem::remove_all(caches.toStdString());
        std::filesystem::remove_all(target.toStdString());
        std::filesystem::remove_all(directory.filePath(".local").toStdString());
        ASSERT_TRUE(QDir().mkdir(caches));
        ::chmod(cachesName.constData(), 0700);
        if (!c.make()) {
            EXPECT_EQ(std::string(c.name), "another user's") << "only a user who may give files away makes that one";
            continue;
        }
        EXPECT_EQ(socketFolder(), c.kept ? folder : fallback);
        if (!c.kept) {
            EXPECT_FALSE(QFile::exists(folder + "/tovrin.socket"));
            struct stat status {};
            ASSERT_EQ(::lstat(QFile::encodeName(fallback).constData(), &status), 0);
            EXPECT_EQ(status.st_mode & 0777, 0700u);
        }
    }
    // Nowhere to look for a running instance, the launch does not run: it could be a second one.
    const auto refused = SingleInstance::claim(std::nullopt, timers);
    ASSERT_FALSE(refused);
    EXPECT_EQ(refused.error(), SingleInstance::Refusal::noPrivateFolder);
}

// The application itself, launched where it cannot tell whether it runs already, ends at once
// with a failure, before it shows or mounts anything.
TEST_F(CachesFolderTest, TheApplicationDoesNotStartWithoutAPrivateFolder)
{
    for (const auto& refused : {folder, fallback}) {
        ASSERT_TRUE(QDir().mkpath(refused));
        ASSERT_EQ(::chmod(QFile::encodeName(refused).constData(), 0755), 0);
    }
    const auto log = std::filesystem::path(directory.filePath("tovrin.log").toStdString());
    const auto status = tovrin::testing::ChildProcess::run(
        {TOVRIN_EXECUTABLE}, log, tovrin::testing::hangGuard,
        {{"HOME", directory.path().toStdString()}, {"QT_QPA_PLATFORM", "offscreen"}, {"ASAN_OPTIONS", "detect_leaks=0"}});
    EXPECT_EQ(status, 1) << tovrin::testing::logTail(log);
    EXPECT_FALSE(QFile::exists(folder + "/tovrin.socket"));
}

TEST_F(SingleInstanceTest, AConnectionThatSaysNothingIsClosedAfterAMoment)
{
    claimFirst(timers);
    HeldConnection idle(socketPath);
    ASSERT_TRUE(idle.connected());
    ASSERT_TRUE(eventually([&] { return timers.pendingCount() == 1; })) << "the connection was taken";
    timers.advance(InstanceServer::requestTimeLimit - 1ms);
    EXPECT_FALSE(idle.closedByServer());
    timers.advance(1ms);
    EXPECT_TRUE(idle.closedByServer());
}

TEST_F(SingleInstanceTest, ManyHeldConnectionsDoNotKeepASecondLaunchFromReopeningTheFirst)
{
    claimFirst(timers);
    // Were every held connection kept, its two ends would use up the descriptors.
    constexpr std::size_t holders = 150;
    DescriptorLimit limit(200);
    std::vector<std::unique_ptr<HeldConnection>> held;
    for (std::size_t attempt = 0; attempt < 10 * holders && held.size() < holders; ++attempt) {
        auto connection = std::make_unique<HeldConnection>(socketPath);
        if (connection->connected())
            held.push_back(std::move(connection));
        QCoreApplication::processEvents();
    }
    EXPECT_EQ(launch(socketPath), Outcome::heard);
}

TEST_F(SingleInstanceTest, AFullServerClosesAConnectionThatSaidNothingBeforeOneWithARequest)
{
    claimFirst(timers);
    HeldConnection asking(socketPath);
    ASSERT_TRUE(asking.say("reopen\n"));
    ASSERT_TRUE(eventually([&] { return reopened == 1; }));
    EXPECT_TRUE(asking.answered());
    std::deque<HeldConnection> idle;
    while (idle.size() + 1 < InstanceServer::connectionLimit)
        ASSERT_TRUE(idle.emplace_back(socketPath).connected());
    ASSERT_TRUE(eventually([&] { return timers.pendingCount() == InstanceServer::connectionLimit; }));

    HeldConnection oneMore(socketPath);
    ASSERT_TRUE(eventually([&] { return idle.front().closedByServer(); }));
    EXPECT_FALSE(asking.closedByServer());
}

TEST_F(SingleInstanceTest, UnderAFloodOfConnectionsEveryLaunchIsHeardOrSaysItWasNot)
{
    claimFirst();
    std::atomic<bool> launchesDone = false;
    // Another local client connects as fast as it can, and keeps its last connections open.
    std::thread flood([&] {
        std::deque<HeldConnection> held;
        for (int connection = 0; connection < 100'000 && !launchesDone; ++connection) {
            held.emplace_back(socketPath);
            if (held.size() > 64)
                held.pop_front();
        }
    });
    std::map<Outcome, int> outcomes;
    for (int attempt = 0; attempt < 20; ++attempt)
        ++outcomes[launch(socketPath)];
    launchesDone = true;
    flood.join();
    EXPECT_EQ(outcomes[Outcome::cameFirst], 0);
    // A launch that was told it was heard was: the answer comes after the panel was asked for.
    EXPECT_GE(reopened, outcomes[Outcome::heard]) << outcomes[Outcome::notHeard] << " not heard";
}

TEST_F(SingleInstanceTest, WhenDescriptorsRunOutTheSocketStaysAndLaunchesAreHeardAgain)
{
    claimFirst(timers);
    // The sanitizers check each kind of call once, through a pipe that cannot be had without
    // descriptors: the calls the paused server and this test make are made once beforehand.
    EXPECT_EQ(launch(socketPath), Outcome::heard);
    ASSERT_TRUE(eventually([&] { return timers.pendingCount() == 0; }));
    static_cast<Timers&>(timers).singleShot(0ms, [] {});
    QSocketNotifier(QSocketNotifier::Read).setEnabled(false);
    std::vector<int> filler;
    {
        DescriptorLimit limit(16);
        for (int descriptor; (descriptor = ::open("/dev/null", O_RDONLY)) >= 0;)
            filler.push_back(descriptor);
        ::close(filler.back());
        filler.pop_back();
        HeldConnection waiting(socketPath);
        ASSERT_TRUE(waiting.connected());
        ASSERT_TRUE(eventually([&] { return timers.pendingCount() == 1; })) << "the server paused";
        EXPECT_TRUE(QFile::exists(socketPath));
        for (const int descriptor : filler)
            ::close(descriptor);
    }
    timers.advance(InstanceServer::acceptPause);
    EXPECT_EQ(launch(socketPath), Outcome::heard);
    EXPECT_EQ(reopened, 2);
}

}
}
