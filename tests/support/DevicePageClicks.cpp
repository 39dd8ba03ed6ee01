/*
 * Turns a footer link into a mouse click, measured from the panel's right and bottom edges so that
 * it follows the panel's position and height.
 */
#include "tests/support/DevicePageClicks.h"

#include "tests/support/TraySandbox.h"

#include <string>

namespace tovrin::testing {

void clickDevicePageLink(const TraySandbox& sandbox, DevicePageLink link)
{
    // The panel is the application's only window this wide.
    const auto panel = sandbox.window("Tovrin", 420);
    if (!panel)
        return;
    // For a panel at x 1000 that is 420 wide, disconnect is clicked at x 1282 and forget at x
    // 1360.
    const int fromRight = link == DevicePageLink::disconnect ? 138 : 60;
    sandbox.output({"xdotool", "mousemove", std::to_string(panel->x + panel->width - fromRight),
                    std::to_string(panel->y + panel->height - 21), "click", "1"});
}

}
