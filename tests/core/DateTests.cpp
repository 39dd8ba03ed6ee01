/*
 * Checks that Date counts seconds from the start of 2001, converts to and from 1970 time, and
 * takes the present from the installed clock.
 */
#include "core/Date.h"

#include "tests/support/ManualClock.h"

#include <gtest/gtest.h>

namespace tovrin {
namespace {

TEST(DateTest, CountsFrom2001AndConvertsTo1970)
{
    EXPECT_EQ(Date().secondsSince1970(), 978307200.0);
    // 1,700,000,000.25 less the offset of 978,307,200 is 721,692,800.25; a quarter is exact in
    // binary, so plain equality holds.
    auto date = Date::fromSecondsSince1970(1'700'000'000.25);
    EXPECT_EQ(date.secondsSinceReferenceDate(), 721692800.25);
    EXPECT_EQ(date.secondsSince1970(), 1'700'000'000.25);
    EXPECT_LT(date, Date::fromSecondsSinceReferenceDate(721692800.5));
}

TEST(DateTest, NowComesFromTheInstalledClock)
{
    asio::io_context loop;
    testing::ManualClock clock(loop);
    clock.setMillisecondsSince1970(1'750'000'000'125);
    EXPECT_EQ(Date::now().secondsSince1970(), 1'750'000'000.125);
}

}
}
