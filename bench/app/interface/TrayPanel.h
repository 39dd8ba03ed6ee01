#pragma once

#include "tests/support/TraySandbox.h"

#include <filesystem>
#include <optional>

namespace tovrin::bench {

// The application's panel and tray icon on a tray sandbox's display, as the X server has them.
std::optional<testing::TraySandbox::Window> panelOf(const testing::TraySandbox& sandbox);
// Waits until the panel is mapped, or unmapped; answers whether it came to that.
bool panelMapped(const testing::TraySandbox& sandbox, bool mapped);
// Waits for the icon in the tray; answers whether it came.
bool iconShown(const testing::TraySandbox& sandbox);
// A left click on the icon.
void clickIcon(const testing::TraySandbox& sandbox);

// What the application's click-to-paint probe (TOVRIN_CLICK_TO_PAINT_LOG) wrote after a click:
// the milliseconds from the click to the panel's next frame. Nothing when no line came.
std::optional<double> clickToPaint(const std::filesystem::path& log);

}
