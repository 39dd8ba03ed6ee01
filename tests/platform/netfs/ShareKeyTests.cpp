/*
 * Checks that share names differing only in case get one key, even when they are not valid UTF-8.
 */
#include "platform/netfs/ShareKey.h"

#include <gtest/gtest.h>

namespace tovrin::platform::netfs {
namespace {

TEST(ShareKeyTest, FoldsNamesAsTheyAreListed)
{
    struct Case {
        std::string name;
        std::string key;
    };
    // Folding can change the number of letters, as ß becomes ss, and leaves an already folded name
    // as it is.
    const std::vector<Case> cases = {
        {"LocalHost", "localhost"},
        {"My Files", "my files"},
        {"Été Ü", "été ü"},
        {"Straße", "strasse"},
        {"photos", "photos"},
        // Not UTF-8: only the ASCII letters fold.
        {"Ph\xff" "OTOS", "ph\xff" "otos"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(shareKey(c.name), c.key) << c.name;
}

}
}
