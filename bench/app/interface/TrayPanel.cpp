/*
 * Finds the application's windows on the sandbox's display by title and width, since panel and
 * icon share the title. The waits look the window up afresh each time.
 */
#include "bench/app/interface/TrayPanel.h"

#include "tests/support/ServiceWaits.h"

#include <string>

namespace tovrin::bench {

namespace {

using testing::TraySandbox;

// The panel's and the icon's widths: nothing else of the application's is as wide.
constexpr int panelWidth = 420;
constexpr int iconWidth = 22;

}

std::optional<TraySandbox::Window> panelOf(const TraySandbox& sandbox)
{
    return sandbox.window("Tovrin", panelWidth);
}

bool panelMapped(const TraySandbox& sandbox, bool mapped)
{
    // A missing window satisfies neither state: waiting for unmapped needs a panel that exists and
    // is hidden.
    return testing::waitForService([&] {
        const auto panel = panelOf(sandbox);
        return panel && panel->mapped == mapped;
    });
}

bool iconShown(const TraySandbox& sandbox)
{
    return testing::waitForService([&] { return sandbox.window("Tovrin", iconWidth).has_value(); });
}

void clickIcon(const TraySandbox& sandbox)
{
    // Clicks the centre, taking the icon as square: at x = 100 the pointer goes to 111. Without an
    // icon nothing is clicked.
    if (const auto icon = sandbox.window("Tovrin", iconWidth))
        sandbox.output({"xdotool", "mousemove", std::to_string(icon->x + iconWidth / 2),
                        std::to_string(icon->y + iconWidth / 2), "click", "1"});
}

std::optional<double> clickToPaint(const std::filesystem::path& log)
{
    std::optional<double> milliseconds;
    testing::waitForService([&] {
        const auto text = testing::fileContents(log);
        // Only a finished line is parsed, as a half-written "12" could still become "12.5".
        if (!text.empty() && text.back() == '\n')
            milliseconds = std::stod(text);
        return milliseconds.has_value();
    });
    return milliseconds;
}

}
