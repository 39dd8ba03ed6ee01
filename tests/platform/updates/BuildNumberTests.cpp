/*
 * Checks the parsing of build numbers with one table of texts and the number, or none, expected
 * for each. The whole text must be ASCII digits after at most one sign.
 */
#include "platform/updates/BuildNumber.h"

#include <gtest/gtest.h>

#include <limits>

namespace tovrin::platform::updates {
namespace {

TEST(BuildNumberTest, OnlyWholeSignedDecimalIntegersParse)
{
    // Both ends of the 64-bit range parse, while 9223372036854775808, one past the largest, gives
    // nothing instead of wrapping round.
    const struct {
        std::string_view text;
        std::optional<std::int64_t> number;
    } cases[] = {
        {"120", 120},
        {"+120", 120},
        {"-7", -7},
        {"007", 7},
        {"9223372036854775807", std::numeric_limits<std::int64_t>::max()},
        {"-9223372036854775808", std::numeric_limits<std::int64_t>::min()},
        {"9223372036854775808", std::nullopt},
        {"", std::nullopt},
        {"+", std::nullopt},
        {"-", std::nullopt},
        {"+-1", std::nullopt},
        {"-+1", std::nullopt},
        {"++1", std::nullopt},
        {" 120", std::nullopt},
        {"120 ", std::nullopt},
        {"120a", std::nullopt},
        {"1.2.0", std::nullopt},
        {"0x10", std::nullopt},
        {"\xd9\xa1", std::nullopt},  // an Arabic-Indic digit one
    };
    for (const auto& c : cases)
        EXPECT_EQ(parseBuildNumber(c.text), c.number) << c.text;
}

}
}
