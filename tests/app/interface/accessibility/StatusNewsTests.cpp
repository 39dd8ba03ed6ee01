/*
 * Feeds scripted sequences of status texts to a StatusNews and checks after each one whether the
 * line is news and whether it has to be shown anew. The steps of a case share one object, so each
 * expectation rests on the steps before it.
 */
#include "app/interface/accessibility/StatusNews.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace tovrin::interface {
namespace {

// One status after another: whether the line reads as news then, and whether it shows anew.
struct Step {
    std::string text;
    bool alerts = false;
    bool isNews = false;
    // What update() has to return: true when "Offline" follows "Connected", false when "Offline"
    // comes back after an empty text, as that news was told already.
    bool showsAnew = false;
};

TEST(StatusNewsTest, SaysWhatIsNewsOnceAndNothingOfACheckThatEndsAsItBegan)
{
    struct Case {
        const char* line;
        bool tellsChanges;
        std::vector<Step> steps;
    };
    const Case cases[] = {
        {"a card's line: only an alert is news",
         false,
         {{"Connected", false, false, false},
          {"Offline", false, false, false},
          {"Session expired", true, true, true},
          {"Session expired", true, true, false},
          {"Connected", false, false, false}}},
        {"a page's line: the first text is none, each new one is",
         true,
         {{"Connected", false, false, false},
          {"", false, false, false},
          {"Connected", false, false, false},
          {"Offline", false, true, true},
          {"", false, true, false},
          {"Offline", false, true, false},
          {"Connected", false, true, true}}},
        {"a page's line that turns to an alert where it stands",
         true,
         {{"Connected", false, false, false}, {"Connected", true, true, true}, {"Session expired", true, true, true}}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.line);
        StatusNews news(c.tellsChanges);
        for (const auto& step : c.steps) {
            SCOPED_TRACE(step.text);
            // update() goes first, because isNews() and text() are read for the state it leaves
            // behind.
            EXPECT_EQ(news.update(step.text, step.alerts), step.showsAnew);
            EXPECT_EQ(news.isNews(), step.isNews);
            // text() is not compared after an empty step, where the line may still be news.
            if (!step.text.empty())
                EXPECT_EQ(news.text(), step.text);
        }
    }
}

}
}
