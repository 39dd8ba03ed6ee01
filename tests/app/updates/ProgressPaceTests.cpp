#include "app/updates/ProgressPace.h"

#include <gtest/gtest.h>

#include <optional>
#include <vector>

namespace tovrin::updates {
namespace {

using namespace std::chrono_literals;
using Clock = ProgressPace::Clock;

UpdateProgress at(double value) { return UpdateProgress::determinate(value); }

TEST(ProgressPaceTest, ABarMovesAtMostFourTimesASecondAndEndsOnTheLatestValue)
{
    const Clock::time_point start{};
    const struct Offer {
        std::chrono::milliseconds after;
        UpdateProgress progress;
        bool atOnce;
    } offers[] = {
        {0ms, UpdateProgress::indeterminate(), true},  // the step's first
        {10ms, at(0.0), true},                          // the length is known: the bar starts filling
        {20ms, at(0.1), false},
        {30ms, at(0.2), false},
        {260ms, at(0.3), true},  // a quarter of a second after the bar last moved
        {270ms, at(0.4), false},
        {280ms, at(1.0), true},  // the end shows at once
        {290ms, UpdateProgress::indeterminate(), true},
    };
    ProgressPace pace;
    for (const auto& offer : offers) {
        SCOPED_TRACE(offer.after.count());
        EXPECT_EQ(pace.offer(offer.progress, start + offer.after), offer.atOnce);
    }
    EXPECT_EQ(pace.dueAt(), std::nullopt) << "what showed at once leaves nothing waiting";

    // A burst in a quarter of a second: only its latest shows, once the quarter is over.
    ProgressPace burst;
    ASSERT_TRUE(burst.offer(at(0.0), start));
    for (int chunk = 1; chunk <= 100; ++chunk)
        EXPECT_FALSE(burst.offer(at(chunk / 200.0), start + std::chrono::milliseconds(chunk)));
    EXPECT_EQ(burst.dueAt(), start + ProgressPace::interval);
    EXPECT_EQ(burst.takeDue(start + ProgressPace::interval - 1ms), std::nullopt);
    EXPECT_EQ(burst.takeDue(start + ProgressPace::interval), at(0.5));
    EXPECT_EQ(burst.takeDue(start + 2 * ProgressPace::interval), std::nullopt) << "it showed once";
    EXPECT_FALSE(burst.offer(at(0.6), start + ProgressPace::interval + 1ms)) << "the quarter counts from then";

    burst.restart();
    EXPECT_EQ(burst.dueAt(), std::nullopt) << "a new step drops what waited";
    EXPECT_TRUE(burst.offer(at(0.7), start + ProgressPace::interval + 2ms)) << "and its first value shows";
}

}
}
