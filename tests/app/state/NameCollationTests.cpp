/*
 * Checks that a NameCollation sorts by the rules of its locale, and that forUser picks the locale
 * from the environment. Pairs are tried both ways round and against themselves, so ascending must
 * be a strict order.
 */
#include "app/state/NameCollation.h"

#include "tests/support/ScopedEnvironment.h"

#include <gtest/gtest.h>

namespace tovrin {
namespace {

TEST(NameCollationTest, NamesSortByTheLanguagesOwnOrder)
{
    struct Case {
        const char* locale;
        const char* first;
        const char* second;
    };
    // Swedish puts "Ö" after "Z", German between "O" and "P". The "", "C" and "POSIX" rows rule
    // out plain byte order, which would put "B" before "a".
    const Case cases[] = {
        {"sv", "Z", "Ö"},
        {"sv_SE.UTF-8", "Z", "Ö"},
        {"de", "O", "Ö"},
        {"de", "Ö", "P"},
        {"", "a", "B"},
        {"C", "Ö", "P"},
        {"POSIX", "kitchen", "Living room"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.locale) + ": " + c.first + " < " + c.second);
        const NameCollation collation(c.locale);
        EXPECT_TRUE(collation.ascending(c.first, c.second));
        EXPECT_FALSE(collation.ascending(c.second, c.first));
        EXPECT_FALSE(collation.ascending(c.first, c.first));
    }
}

TEST(NameCollationTest, TheUsersLocaleComesFromLcAllThenLcCollateThenLang)
{
    testing::ScopedEnvironment environment;
    environment.set("LANG", "de_DE.UTF-8");
    environment.set("LC_COLLATE", "de_DE.UTF-8");
    environment.set("LC_ALL", "sv_SE.UTF-8");
    EXPECT_TRUE(NameCollation::forUser().ascending("Z", "Ö"));
    // An empty variable is passed over, so LC_COLLATE now decides.
    environment.set("LC_ALL", "");
    environment.set("LC_COLLATE", "sv_SE.UTF-8");
    EXPECT_TRUE(NameCollation::forUser().ascending("Z", "Ö"));
    environment.set("LC_COLLATE", "");
    EXPECT_TRUE(NameCollation::forUser().ascending("Ö", "P"));
}

}
}
