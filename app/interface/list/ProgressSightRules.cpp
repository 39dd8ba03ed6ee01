/*
 * Works out the spokes' place from plain numbers, without touching an item. With no layer in the
 * chain they are centred in the indicator; otherwise the opacities are multiplied and the clipping
 * areas intersected.
 */
#include "app/interface/list/ProgressSightRules.h"

#include <algorithm>
#include <limits>

namespace tovrin::interface {

ProgressSight progressSight(std::span<const SightAncestor> chain, double spokes)
{
    if (chain.empty())
        return {};
    const SightArea& indicator = chain.front().area;
    // An indicator 20 wide with spokes of 16 gives 2. Larger spokes give a negative offset and
    // stick out evenly on both sides.
    const double centring = (indicator.width - spokes) / 2;
    const double centringDown = (indicator.height - spokes) / 2;
    const bool layered = std::ranges::any_of(chain, &SightAncestor::layered);
    // Opacity stays 1 here, because spokes drawn in place are already faded by the items above
    // them.
    if (!layered)
        return {.floats = false,
                .area = {0, 0, indicator.width, indicator.height},
                .opacity = 1,
                .spokesX = centring,
                .spokesY = centringDown};

    constexpr double unbounded = std::numeric_limits<double>::infinity();
    double faded = 1;
    // Infinite edges leave the area uncut when nothing clips.
    double left = -unbounded, top = -unbounded, right = unbounded, bottom = unbounded;
    for (std::size_t index = 0; index < chain.size(); ++index) {
        const auto& item = chain[index];
        faded *= item.opacity;
        if (index > 0 && item.clips) {
            left = std::max(left, item.area.x);
            top = std::max(top, item.area.y);
            right = std::min(right, item.area.x + item.area.width);
            bottom = std::min(bottom, item.area.y + item.area.height);
        }
    }
    const double x = std::max(indicator.x, left);
    const double y = std::max(indicator.y, top);
    // With an indicator at x 10, 20 wide, and a clip from 15 to 100, the area starts at 15 and is
    // 15 wide. Spokes of 16 then get x 10 - 15 + 2 = -3, which keeps them at 12 in the window. An
    // indicator wholly outside the clip gets size 0, never a negative one.
    return {.floats = true,
            .area = {x, y, std::max(0.0, std::min(indicator.x + indicator.width, right) - x),
                     std::max(0.0, std::min(indicator.y + indicator.height, bottom) - y)},
            .opacity = faded,
            .spokesX = indicator.x - x + centring,
            .spokesY = indicator.y - y + centringDown};
}

}
