/*
 * Checks how AvatarCache builds its keys and what it evicts once its limit on entries or on total
 * cost is passed; reading an entry renews its place in the order.
 */
#include "kit/api/images/AvatarCache.h"

#include <gtest/gtest.h>

namespace tovrin::Tovrind {
namespace {

TEST(AvatarCacheTest, KeyHoldsTheDeviceIdAndPathApartWithANul)
{
    // The length is given because the literal would otherwise end at its NUL: 6 + 1 + 2 = 9 bytes.
    EXPECT_EQ(AvatarCache::key("device", "/a"), std::string("device\0/a", 9));
    // Joined without a separator, both pairs would give "abc".
    EXPECT_NE(AvatarCache::key("ab", "c"), AvatarCache::key("a", "bc"));
}

TEST(AvatarCacheTest, TheLeastRecentlyUsedLeaveFirstBeyondEitherLimit)
{
    AvatarCache cache;
    for (std::size_t index = 0; index < AvatarCache::countLimit; ++index)
        cache.setObject("avatar-" + std::to_string(index), "x");
    // This read moves avatar-0 to the recent end, leaving avatar-1 as the next to go.
    ASSERT_TRUE(cache.object("avatar-0"));
    cache.setObject("one more", "x");
    EXPECT_TRUE(cache.object("avatar-0")) << "used just now";
    EXPECT_FALSE(cache.object("avatar-1"));
    EXPECT_TRUE(cache.object("one more"));

    const std::string fourMiB(4 * 1024 * 1024, 'w');
    for (int index = 0; index < 4; ++index)
        cache.setObject("large-" + std::to_string(index), fourMiB);
    EXPECT_TRUE(cache.object("large-0")) << "four of them fill the cost limit with the small ones evicted";
    // The check of large-0 above renewed it, so large-1 is now the oldest of the large ones.
    cache.setObject("large-4", fourMiB);
    EXPECT_FALSE(cache.object("large-1"));
    EXPECT_EQ(cache.object("large-4"), fourMiB);
}

TEST(AvatarCacheTest, StoringAgainReplacesTheEntryAndItsCost)
{
    AvatarCache cache;
    const std::string eightMiB(8 * 1024 * 1024, 'w');
    cache.setObject("a", eightMiB);
    cache.setObject("a", eightMiB);
    // Counted once, "a" and "b" make 16 MiB and fit; counting "a" twice would make 24 MiB.
    cache.setObject("b", eightMiB);
    EXPECT_EQ(cache.object("a"), eightMiB);
    EXPECT_EQ(cache.object("b"), eightMiB);
}

}
}
