/*
 * Checks what a log message shows and where it goes. Most tests call render directly with a format
 * and arguments and compare the text, while one sends a message through a Logger and inspects the
 * Record that redirect's handler receives.
 */
#include "platform/log/Logger.h"

#include <gtest/gtest.h>

#include <vector>

namespace tovrin::platform::log {
namespace {

TEST(LoggerTest, ArgumentsFollowTheirPrivacy)
{
    struct Case {
        std::string format;
        std::string expected;
    };
    // Without a stated privacy, a number is shown and a string is hidden: `code=%ld` gives
    // `code=-36`, but `name=%s` gives `name=<private>`.
    const std::vector<Case> cases = {
        {"code=%{public}ld", "code=-36"},
        {"code=%ld", "code=-36"},
        {"code=%{private}d", "code=<private>"},
        {"name=%{public}s", "name=secret-host.local"},
        {"name=%s", "name=<private>"},
        {"name=%{private}s", "name=<private>"},
        {"100%% done", "100% done"},
    };
    for (const auto& c : cases) {
        // Any letter `s` in the format selects the string argument, so a numeric case must not
        // contain one, even in its label. `100%% done` is given -36, which no specifier takes up.
        bool isText = c.format.find('s') != std::string::npos && c.format.find("%%") == std::string::npos;
        std::string rendered = isText ? render(c.format, {Argument("secret-host.local")}) : render(c.format, {Argument(-36)});
        EXPECT_EQ(rendered, c.expected) << c.format;
    }
}

TEST(LoggerTest, HashedArgumentsAreStableWithinTheProcessAndNeverClear)
{
    std::string first = render("share=%{private,mask.hash}s", {Argument("Photos")});
    std::string again = render("share=%{private,mask.hash}s", {Argument("Photos")});
    std::string other = render("share=%{private,mask.hash}s", {Argument("Music")});
    EXPECT_EQ(first, again);
    EXPECT_NE(first, other);
    EXPECT_EQ(first.find("Photos"), std::string::npos);
    // Searching backwards from position 0 can match only at the very start, so this is a prefix
    // test.
    EXPECT_EQ(first.rfind("share=<mask.hash: '", 0), 0u) << first;
}

TEST(LoggerTest, RecordsCarryLevelSubsystemAndCategory)
{
    std::vector<Record> records;
    // The handler refers to the local `records`, so it has to be replaced before this test
    // returns.
    redirect([&](const Record& record) { records.push_back(record); });
    Logger logger("com.tovrin.mac", "AppState");
    logger.error("Mount failed: share=%{private,mask.hash}s domain=%{public}s code=%{public}ld description=%{private}s",
                 "Photos", "NSPOSIXErrorDomain", 13, "Permission denied for token abc");
    redirect(nullptr);

    ASSERT_EQ(records.size(), 1u);
    EXPECT_EQ(records[0].level, Level::error);
    EXPECT_EQ(records[0].subsystem, "com.tovrin.mac");
    EXPECT_EQ(records[0].category, "AppState");
    EXPECT_NE(records[0].message.find("domain=NSPOSIXErrorDomain code=13 description=<private>"), std::string::npos);
    EXPECT_EQ(records[0].message.find("abc"), std::string::npos);
    EXPECT_EQ(records[0].message.find("Photos"), std::string::npos);
}

TEST(LoggerTest, MissingArgumentsAreMarkedNotRead)
{
    EXPECT_EQ(render("a=%{public}s b=%{public}d", {Argument("x")}), "a=x b=<missing>");
}

}
}
