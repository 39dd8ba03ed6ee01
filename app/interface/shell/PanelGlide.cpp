#include "app/interface/shell/PanelGlide.h"

#include <cmath>

namespace tovrin::interface {

namespace {

constexpr int steps = int(PanelGlide::duration / PanelGlide::step);

int between(int from, int to, double progress)
{
    return from + int(std::lround((to - from) * progress));
}

// Each edge between its two places. The edges, not the sizes, so that the edge facing the tray
// stays where it is while the far one moves.
PanelRect between(const PanelRect& from, const PanelRect& to, double progress)
{
    const int left = between(from.x, to.x, progress);
    const int top = between(from.y, to.y, progress);
    const int right = between(from.x + from.width, to.x + to.width, progress);
    const int bottom = between(from.y + from.height, to.y + to.height, progress);
    return {left, top, right - left, bottom - top};
}

// Fast at first, settling into place.
double easedOut(double progress)
{
    return 1 - std::pow(1 - progress, 3);
}

}

PanelGlide::PanelGlide(Timers& timers, std::function<void(const PanelRect&)> apply)
    : timers_(timers), apply_(std::move(apply))
{
}

void PanelGlide::glide(const PanelRect& from, const PanelRect& to)
{
    from_ = gliding() ? now_ : from;
    to_ = to;
    now_ = from_;
    stepsTaken_ = 0;
    if (from_ == to_) {
        timer_ = nullptr;
        return;
    }
    advance();
}

void PanelGlide::jump(const PanelRect& to)
{
    timer_ = nullptr;
    now_ = to;
    apply_(to);
}

void PanelGlide::advance()
{
    ++stepsTaken_;
    now_ = stepsTaken_ >= steps ? to_ : between(from_, to_, easedOut(double(stepsTaken_) / steps));
    timer_ = stepsTaken_ >= steps ? nullptr : timers_.singleShot(step, [this] { advance(); });
    apply_(now_);
}

}
