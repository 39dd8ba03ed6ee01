/*
 * Checks that strict decoding takes only complete, padded text in the standard alphabet, and that
 * empty input gives an empty result, not a refusal.
 */
#include "core/Base64.h"

#include <gtest/gtest.h>

namespace tovrin {
namespace {

TEST(Base64Test, DecodingIsStrict)
{
    EXPECT_EQ(decodeStrictBase64("aGk="), (std::vector<std::uint8_t>{'h', 'i'}));
    EXPECT_EQ(decodeStrictBase64("aGVsbG8h"), (std::vector<std::uint8_t>{'h', 'e', 'l', 'l', 'o', '!'}));
    EXPECT_EQ(decodeStrictBase64(""), std::vector<std::uint8_t>{});
    // Padding that is missing, excessive, misplaced or alone, then the URL-safe characters, then
    // inner whitespace.
    for (std::string_view bad : {"aGk", "aGk==", "a=Gk", "aG=k", "====", "aGk-", "aGk_", "aG k"})
        EXPECT_FALSE(decodeStrictBase64(bad)) << bad;
}

}
}
