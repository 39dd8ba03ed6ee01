/*
 * Sends notifications to a real dunst and reads back from its history what it received. Each case
 * starts a dunst of its own with another markup setting, since that decides whether the body has
 * to be escaped.
 */
#include "platform/notifications/UserNotificationCenter.h"

#include "tests/support/DunstSandbox.h"
#include "tests/support/RunLoop.h"

#include <boost/asio/io_context.hpp>
#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

namespace tovrin::platform::notifications {
namespace {

using testing::DunstSandbox;

// Against dunst, a notification server desktops really run.
TEST(UserNotificationCenterDunstTest, DunstShowsTheBodyAsWrittenAndReplacesByIdentifier)
{
    struct Case {
        DunstSandbox::Markup markup;
        std::string received;
    };
    const Case cases[] = {
        {DunstSandbox::Markup::full, "Ana &amp; &lt;Bo&gt; again"},
        {DunstSandbox::Markup::no, "Ana & <Bo> again"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.received);
        std::string whyNot;
        auto dunst = DunstSandbox::start(c.markup, whyNot);
        ASSERT_TRUE(dunst) << whyNot;
        asio::io_context loop;
        UserNotificationCenter center;
        EXPECT_TRUE(testing::runToEnd(loop, center.requestAuthorization(AuthorizationOptions::alert)));
        // The same identifier twice with different bodies: the history must hold one entry, with
        // the second body.
        testing::runToEnd(loop, center.add("expired-dev-1", "Session expired", "Ana & <Bo>"));
        testing::runToEnd(loop, center.add("expired-dev-1", "Session expired", "Ana & <Bo> again"));

        // Closing moves the notification into the history, which is where its fields can be read.
        ASSERT_TRUE(dunst->dunstctl({"close-all"}));
        auto history = dunst->dunstctl({"history"});
        ASSERT_TRUE(history);
        // The history is a list within a list, and each field of an entry has its value under
        // "data".
        auto shown = nlohmann::json::parse(*history, nullptr, false)["data"][0];
        ASSERT_EQ(shown.size(), 1u) << "the second notification replaces the first: " << *history;
        EXPECT_EQ(shown[0]["appname"]["data"], "Tovrin");
        EXPECT_EQ(shown[0]["summary"]["data"], "Session expired");
        EXPECT_EQ(shown[0]["body"]["data"], c.received);
    }
}

}
}
