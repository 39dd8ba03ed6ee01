#include "kit/devices/AddressRules.h"

#include <gtest/gtest.h>

namespace tovrin {
namespace {

TEST(AddressRulesTest, UniqueHostsKeepsFirstSpellingAndOrder)
{
    EXPECT_EQ(uniqueHosts({"Tovrin.local", "", "TOVRIN.LOCAL", "192.168.1.20", "tovrin.local"}),
              (std::vector<std::string>{"Tovrin.local", "192.168.1.20"}));
    EXPECT_TRUE(uniqueHosts({"", ""}).empty());
}

}
}
