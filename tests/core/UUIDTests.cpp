#include "core/UUID.h"

#include <gtest/gtest.h>

#include <regex>

namespace tovrin {
namespace {

TEST(UUIDTest, TextIsUpperCaseVersionFourAndNewEachTime)
{
    UUID first;
    UUID second;
    EXPECT_NE(first, second);
    EXPECT_EQ(first, first);
    std::regex standardForm("[0-9A-F]{8}-[0-9A-F]{4}-4[0-9A-F]{3}-[89AB][0-9A-F]{3}-[0-9A-F]{12}");
    EXPECT_TRUE(std::regex_match(first.uuidString(), standardForm)) << first.uuidString();
    EXPECT_NE(first.uuidString(), second.uuidString());
}

}
}
