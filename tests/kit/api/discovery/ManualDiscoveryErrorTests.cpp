/*
 * Checks that each manual discovery error carries its exact sentence, that what() gives the same
 * text when it is caught as std::exception, and that equality and hashing go by kind.
 */
#include "kit/api/discovery/ManualDiscoveryError.h"

#include <gtest/gtest.h>

#include <unordered_set>

namespace tovrin::Tovrind {
namespace {

TEST(ManualDiscoveryErrorTest, EachCaseCarriesItsText)
{
    ManualDiscoveryError invalid(ManualDiscoveryError::Kind::invalidAddress);
    ManualDiscoveryError notFound(ManualDiscoveryError::Kind::noDeviceFound);
    EXPECT_EQ(invalid.errorDescription(), "Enter a local or Tailscale IP address, .local hostname, or Tailscale MagicDNS name.");
    EXPECT_EQ(notFound.errorDescription(), "Couldn’t find a Tovrin at this address. Make sure it’s online and reachable.");
    try {
        throw notFound;
    } catch (const std::exception& error) {
        EXPECT_EQ(error.what(), notFound.errorDescription());
    }
    // The third element repeats the kind of the first, so three insertions must leave two entries.
    std::unordered_set<ManualDiscoveryError> errors{invalid, notFound, ManualDiscoveryError(ManualDiscoveryError::Kind::invalidAddress)};
    EXPECT_EQ(errors.size(), 2u);
    EXPECT_NE(invalid, notFound);
}

}
}
