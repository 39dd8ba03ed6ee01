/*
 * Checks that one launch owns the socket and that later launches ask it to reopen. claim() gives
 * an instance to the first caller and null to a later one, whose request reaches the first as the
 * reopenRequested signal. The tests count that signal and wait for it, since it arrives after
 * claim() has returned. Stale socket files, unknown input and two launches at the same moment are
 * covered too.
 */
#include "app/interface/SingleInstance.h"
#include "tests/app/interface/Eventually.h"

#include <QCoreApplication>
#include <QLocalSocket>
#include <QTemporaryDir>
#include <gtest/gtest.h>

#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <barrier>
#include <cstring>
#include <thread>

namespace tovrin::interface {
namespace {

using testing::eventually;

class SingleInstanceTest : public ::testing::Test {
protected:
    void claimFirst()
    {
        // The assertion below returns from this helper on null, so the connection is never made on
        // a missing instance.
        first = SingleInstance::claim(socketPath);
        ASSERT_TRUE(first);
        QObject::connect(first.get(), &SingleInstance::reopenRequested, [this] { ++reopened; });
    }

    QTemporaryDir directory;
    // Built from the directory above, so the order of these two members matters. Each test gets
    // its own directory and cannot meet another test's socket.
    QString socketPath = directory.filePath("tovrin.socket");
    std::unique_ptr<SingleInstance> first;
    int reopened = 0;
};

TEST_F(SingleInstanceTest, ASecondLaunchAsksTheFirstToReopenAndEnds)
{
    claimFirst();

    EXPECT_FALSE(SingleInstance::claim(socketPath));
    EXPECT_TRUE(eventually([&] { return reopened == 1; }));
    EXPECT_FALSE(SingleInstance::claim(socketPath));
    EXPECT_TRUE(eventually([&] { return reopened == 2; }));
}

TEST_F(SingleInstanceTest, ASocketLeftByACrashedInstanceIsTakenOver)
{
    // A bound socket whose process is gone: the file stays and nobody accepts.
    const int stale = ::socket(AF_UNIX, SOCK_STREAM, 0);
    // Zeroed, and the copy below leaves out the last byte, so the path ends with a null even when
    // it is cut.
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    const auto path = socketPath.toLocal8Bit();
    std::strncpy(address.sun_path, path.constData(), sizeof(address.sun_path) - 1);
    // Binding creates the file and closing does not remove it. Without a call to listen(), a
    // connection to it is refused.
    ASSERT_EQ(::bind(stale, reinterpret_cast<sockaddr*>(&address), sizeof(address)), 0);
    ::close(stale);

    claimFirst();
    EXPECT_FALSE(SingleInstance::claim(socketPath));
    EXPECT_TRUE(eventually([&] { return reopened == 1; }));
}

TEST_F(SingleInstanceTest, GarbageOnTheSocketIsIgnored)
{
    claimFirst();
    // An unknown text, a long run without a line end, and a word that merely begins like a
    // request, which a prefix comparison would accept.
    for (const auto& garbage : {QByteArray("show everything\n"), QByteArray(4096, 'x'), QByteArray("reopenx")}) {
        QLocalSocket socket;
        socket.connectToServer(socketPath);
        ASSERT_TRUE(socket.waitForConnected(5000));
        socket.write(garbage);
        socket.waitForBytesWritten(5000);
        socket.disconnectFromServer();
    }
    // A real request afterwards still gets through, and only it counts.
    EXPECT_FALSE(SingleInstance::claim(socketPath));
    // At least one is awaited first and exactly one is checked after another round of events, so a
    // late signal caused by the garbage would show as 2.
    EXPECT_TRUE(eventually([&] { return reopened >= 1; }));
    QCoreApplication::processEvents();
    EXPECT_EQ(reopened, 1);
}

TEST_F(SingleInstanceTest, TwoLaunchesAtOnceNeverBothComeFirst)
{
    for (int round = 0; round < 10; ++round) {
        // A new path per round, so every round starts without a socket file.
        const auto path = directory.filePath(QStringLiteral("race-%1.socket").arg(round));
        // Without the barrier, one thread could drop its instance before the other claims. The
        // second would then rightly come first as well, and the count would be 2.
        std::barrier claimed(2);
        std::atomic<int> firsts = 0;
        const auto launch = [&] {
            auto instance = SingleInstance::claim(path);
            if (instance)
                ++firsts;
            // Both hold on to what they got until both have decided.
            claimed.arrive_and_wait();
        };
        std::thread one(launch);
        std::thread two(launch);
        one.join();
        two.join();
        // Both threads have been joined, so the count is final. Exactly 1 also rules out a round
        // in which each gave way to the other.
        EXPECT_EQ(firsts.load(), 1) << "round " << round;
    }
}

}
}
