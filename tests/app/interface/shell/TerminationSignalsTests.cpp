#include "app/interface/shell/TerminationSignals.h"
#include "tests/app/interface/bridge/Eventually.h"

#include <gtest/gtest.h>

#include <chrono>
#include <csignal>
#include <vector>

#include <unistd.h>

namespace tovrin::interface {
namespace {

using testing::eventually;

TEST(TerminationSignalsTest, EachSignalOfTheSessionsEndArrivesOnTheLoopAndTheProcessGoesOn)
{
    struct sigaction before {};
    ::sigaction(SIGTERM, nullptr, &before);
    {
        const auto termination = TerminationSignals::install();
        ASSERT_TRUE(termination);
        std::vector<int> received;
        QObject::connect(termination.get(), &TerminationSignals::received, [&](int signal) { received.push_back(signal); });
        for (const int signal : {SIGTERM, SIGINT, SIGHUP}) {
            SCOPED_TRACE(sigabbrev_np(signal));
            received.clear();
            ASSERT_EQ(::raise(signal), 0);
            // Told on the loop, not inside the handler.
            EXPECT_TRUE(received.empty());
            EXPECT_TRUE(eventually([&] { return !received.empty(); }));
            EXPECT_EQ(received, std::vector{signal});
            EXPECT_EQ(::alarm(0), 0u) << "taken up, yet still timed to end the process";
        }
    }
    struct sigaction after {};
    ::sigaction(SIGTERM, nullptr, &after);
    EXPECT_EQ(after.sa_handler, before.sa_handler) << "the previous handler is back";
}

// The GUI thread never comes back to its loop: the signal still ends the process, as it would
// without a handler, once the loop has not taken it up for its time.
TEST(TerminationSignalsDeathTest, ASignalTheStuckLoopNeverTakesUpEndsTheProcess)
{
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    EXPECT_EXIT(
        {
            const auto termination = TerminationSignals::install(std::chrono::seconds(1));
            ::raise(SIGTERM);
            // Busy elsewhere, for far longer than the signal is given; then it went on regardless.
            ::sleep(30);
            ::_exit(0);
        },
        ::testing::KilledBySignal(SIGTERM), "");
}

}
}
