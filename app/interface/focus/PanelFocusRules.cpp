/*
 * Decides the focus from a snapshot of the panel and what was remembered from earlier calls,
 * without touching a widget.
 */
#include "app/interface/focus/PanelFocusRules.h"

namespace tovrin::interface {

std::vector<PanelFocusRules::Placement> PanelFocusRules::follow(const Situation& now)
{
    // Recorded even while the panel is inactive: the choice stays owed until a call finds it
    // active with no sheet open.
    if (now.screen != screen_ || now.target != target_) {
        screen_ = now.screen;
        target_ = now.target;
        owed_ = true;
    }
    if (!now.active)
        return {};
    if (now.sheetShown) {
        if (!sheetShown_)
            opener_ = now.lastFocused;
        sheetShown_ = true;
        if (now.sheetFocused)
            return {};
        return {{sheetDefault, false}};
    }
    sheetShown_ = false;
    if (owed_) {
        owed_ = false;
        opener_.clear();
        return {{now.target, true}};
    }
    if (now.controlFocused) {
        opener_.clear();
        return {};
    }
    std::vector<Placement> places;
    // With opener "a", last focused "b" and target "c", the order tried is a, b, c; only c may
    // fall back to the first control.
    for (const std::string& name : {opener_, now.lastFocused})
        if (!name.empty() && name != sheetDefault)
            places.push_back({name, false});
    places.push_back({now.target, true});
    return places;
}

}
