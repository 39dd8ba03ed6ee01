/*
 * Takes a single Discovery through a published service, its withdrawal and a daemon restart, with
 * the update callback copying each delivered list into `latest` on the loop that the test pumps.
 * Each step waits for `latest` to reach a state, not for a number of updates, so lists delivered
 * in between do no harm. Discovery is started once and kept to the end, so the last step shows
 * that it takes up browsing again by itself.
 */
#include "kit/devices/Discovery.h"

#include "tests/support/AvahiSandbox.h"
#include "tests/support/CandidatePrinter.h"
#include "tests/support/RunLoop.h"

#include <boost/asio/io_context.hpp>
#include <gtest/gtest.h>

#include <iostream>

namespace tovrin {
namespace {

// Against a real avahi-daemon: announcing, withdrawing and a daemon restart, as a desktop sees them.
TEST(DiscoveryAvahiTest, FindsAServiceLosesItWhenWithdrawnAndFindsItAgainAfterADaemonRestart)
{
    if (auto missing = testing::AvahiSandbox::missingRequirement())
        GTEST_FAIL() << "No avahi-daemon for this test: " << *missing;
    std::string whyNot;
    auto sandbox = testing::AvahiSandbox::start(whyNot);
    ASSERT_TRUE(sandbox) << whyNot;

    asio::io_context loop;
    std::vector<Candidate> latest;
    Discovery discovery(loop.get_executor());
    discovery.setOnUpdate([&](const std::vector<Candidate>& candidates) { latest = candidates; });

    // Of two equal keys the first counts, whatever order Avahi keeps them in.
    const std::vector<std::string> txt{"id=dev-avahi", "device=T1", "onboarded=1", "id=later"};
    const Candidate expected{sandbox->hostName(), {"127.0.0.1"}, "Tovrin Sandbox", "dev-avahi", "T1", true};
    // A candidate may be delivered before its addresses are known. Waiting for one entry alone
    // could therefore compare too early with `expected`, which holds 127.0.0.1.
    auto found = [&] { return latest.size() == 1 && !latest[0].addresses.empty(); };

    auto publisher = sandbox->publish("Tovrin Sandbox", "_tovrin._tcp", 8443, txt);
    ASSERT_TRUE(publisher) << "avahi-publish-service could not be started";
    auto browseStart = std::chrono::steady_clock::now();
    discovery.start();
    ASSERT_TRUE(testing::runUntil(loop, found)) << "the published service was not found";
    std::cout << "Browse start to first complete candidate: "
              << std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - browseStart)
                     .count()
              << " ms" << std::endl;
    EXPECT_EQ(latest[0], expected);

    publisher->stop();
    EXPECT_TRUE(testing::runUntil(loop, [&] { return latest.empty(); })) << "the withdrawn service stayed";

    // The withdrawal has emptied `latest`, so `found` can only hold again through a list delivered
    // after the restart.
    ASSERT_TRUE(sandbox->restartDaemon(whyNot)) << whyNot;
    publisher = sandbox->publish("Tovrin Sandbox", "_tovrin._tcp", 8443, txt);
    ASSERT_TRUE(publisher) << "avahi-publish-service could not be started";
    ASSERT_TRUE(testing::runUntil(loop, found)) << "the service was not found after the daemon restarted";
    EXPECT_EQ(latest[0], expected);
}

}
}
