/*
 * Thins out a stream of progress values: offer shows a value or parks it, dueAt gives the time to
 * ask again, and takeDue hands out the parked one.
 */
#include "app/updates/ProgressPace.h"

namespace tovrin::updates {

bool ProgressPace::offer(UpdateProgress progress, Clock::time_point now)
{
    // After a value shown at 0 ms, ones at 100 and 200 ms wait, the second replacing the first;
    // one at 250 ms shows.
    const bool atOnce = !lastShown_ || lastShown_->kind != progress.kind ||
                        (progress.kind == UpdateProgress::Kind::determinate && progress.value >= 1) ||
                        now - lastShownAt_ >= interval;
    if (!atOnce) {
        waiting_ = progress;
        return false;
    }
    shown(progress, now);
    return true;
}

std::optional<ProgressPace::Clock::time_point> ProgressPace::dueAt() const
{
    if (!waiting_)
        return std::nullopt;
    return lastShownAt_ + interval;
}

std::optional<UpdateProgress> ProgressPace::takeDue(Clock::time_point now)
{
    const auto due = dueAt();
    if (!due || now < *due)
        return std::nullopt;
    // Copied first, since shown() empties waiting_.
    const auto progress = *waiting_;
    shown(progress, now);
    return progress;
}

void ProgressPace::restart()
{
    lastShown_.reset();
    waiting_.reset();
}

void ProgressPace::shown(UpdateProgress progress, Clock::time_point now)
{
    lastShown_ = progress;
    lastShownAt_ = now;
    waiting_.reset();
}

}
