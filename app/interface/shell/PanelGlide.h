#pragma once

#include "app/interface/bridge/Timers.h"
#include "app/interface/shell/PanelPlacement.h"

#include <chrono>
#include <functional>
#include <memory>

namespace tovrin::interface {

// Moves a shown panel to a new frame in small steps, as a menu-bar panel glides to its new size,
// instead of jumping there; a new target taken mid-way glides on from where the panel is.
class PanelGlide {
public:
    static constexpr std::chrono::milliseconds duration{200};
    static constexpr std::chrono::milliseconds step{16};

    // `apply` frames the window.
    PanelGlide(Timers& timers, std::function<void(const PanelRect&)> apply);

    // From `from`, or from where a glide under way has got to, to `to`.
    void glide(const PanelRect& from, const PanelRect& to);
    // Ends a glide under way and frames `to` at once.
    void jump(const PanelRect& to);
    bool gliding() const { return timer_ != nullptr; }

private:
    void advance();

    Timers& timers_;
    std::function<void(const PanelRect&)> apply_;
    PanelRect from_;
    PanelRect to_;
    PanelRect now_;
    int stepsTaken_ = 0;
    std::unique_ptr<Timers::Timer> timer_;
};

}
