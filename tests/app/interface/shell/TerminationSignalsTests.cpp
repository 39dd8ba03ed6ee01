#include "app/interface/shell/TerminationSignals.h"
#include "tests/app/interface/bridge/Eventually.h"

#include <gtest/gtest.h>

#include <csignal>
#include <vector>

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
        }
    }
    struct sigaction after {};
    ::sigaction(SIGTERM, nullptr, &after);
    EXPECT_EQ(after.sa_handler, before.sa_handler) << "the previous handler is back";
}

}
}
