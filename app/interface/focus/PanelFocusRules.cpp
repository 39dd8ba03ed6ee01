#include "app/interface/focus/PanelFocusRules.h"

namespace tovrin::interface {

std::vector<PanelFocusRules::Placement> PanelFocusRules::follow(const Situation& now)
{
    if (now.screen != screen_ || now.target != target_) {
        screen_ = now.screen;
        target_ = now.target;
        owed_ = true;
    }
    if (!now.allowed)
        return {};
    if (owed_) {
        owed_ = false;
        return {{now.target, true}};
    }
    if (now.controlFocused)
        return {};
    std::vector<Placement> places;
    if (!now.lastFocused.empty())
        places.push_back({now.lastFocused, false});
    places.push_back({now.target, true});
    return places;
}

}
