/*
 * Pins case handling to ASCII: A to Z match their lowercase forms, while other bytes must be
 * copied and compared as they are.
 */
#include "core/AsciiCase.h"

#include <gtest/gtest.h>

namespace tovrin {
namespace {

TEST(AsciiCaseTest, OnlyAsciiLettersChangeCase)
{
    EXPECT_EQ(asciiLowercased("Tovrin-AZ.Local @[`{"), "tovrin-az.local @[`{");
    // Bytes of other scripts stay as they are, whatever the locale.
    EXPECT_EQ(asciiLowercased("\xC3\x84RGER"), "\xC3\x84rger");
}

TEST(AsciiCaseTest, EqualityIgnoresAsciiCaseOnly)
{
    EXPECT_TRUE(equalsIgnoringAsciiCase("Tovrin.LOCAL", "tovrin.local"));
    EXPECT_TRUE(equalsIgnoringAsciiCase("", ""));
    EXPECT_FALSE(equalsIgnoringAsciiCase("tovrin", "tovrin."));
    // These are 0x40 and 0x60, which differ only in bit 0x20 as the two cases of a letter do;
    // folding by that bit alone would match them.
    EXPECT_FALSE(equalsIgnoringAsciiCase("@", "`"));
}

}
}
