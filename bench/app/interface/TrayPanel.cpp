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

// The application's window of that width: the panel or the icon.
std::optional<TraySandbox::Window> windowOf(const TraySandbox& sandbox, int width)
{
    for (const auto& found : sandbox.windows("Tovrin"))
        if (found.width == width)
            return found;
    return std::nullopt;
}

std::optional<TraySandbox::Window> panelOf(const TraySandbox& sandbox)
{
    return windowOf(sandbox, panelWidth);
}

bool panelMapped(const TraySandbox& sandbox, bool mapped)
{
    return testing::waitForService([&] {
        const auto panel = panelOf(sandbox);
        return panel && panel->mapped == mapped;
    });
}

bool iconShown(const TraySandbox& sandbox)
{
    return testing::waitForService([&] { return windowOf(sandbox, iconWidth).has_value(); });
}

void clickIcon(const TraySandbox& sandbox)
{
    if (const auto icon = windowOf(sandbox, iconWidth))
        sandbox.output({"xdotool", "mousemove", std::to_string(icon->x + iconWidth / 2),
                        std::to_string(icon->y + iconWidth / 2), "click", "1"});
}

std::optional<double> clickToPaint(const std::filesystem::path& log)
{
    std::optional<double> milliseconds;
    testing::waitForService([&] {
        const auto text = testing::fileContents(log);
        if (!text.empty() && text.back() == '\n')
            milliseconds = std::stod(text);
        return milliseconds.has_value();
    });
    return milliseconds;
}

}
