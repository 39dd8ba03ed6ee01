/*
 * Measures the time from a click to the next swapped frame and appends it to a log. The click
 * leaves its time in an atomic and the swap takes it out, so a frame with no click before it
 * writes nothing.
 */
#include "app/interface/shell/ClickToPaintProbe.h"

#include <QFile>
#include <QQuickWindow>

#include <chrono>

namespace tovrin::interface {

namespace {

std::int64_t nanosecondsNow()
{
    return std::chrono::duration_cast<std::chrono::nanoseconds>(std::chrono::steady_clock::now().time_since_epoch())
        .count();
}

}

std::shared_ptr<ClickToPaintProbe> ClickToPaintProbe::fromEnvironment(QQuickWindow& panel)
{
    const auto file = qEnvironmentVariable("TOVRIN_CLICK_TO_PAINT_LOG");
    if (file.isEmpty())
        return nullptr;
    auto probe = std::make_shared<ClickToPaintProbe>(file);
    // Direct: the frame's own moment, not the one at which the GUI thread hears of it.
    QObject::connect(&panel, &QQuickWindow::frameSwapped, &panel, [probe] { probe->frameSwapped(); },
                     Qt::DirectConnection);
    return probe;
}

void ClickToPaintProbe::clicked()
{
    // A second click before the frame replaces the first one's time.
    clickedAt_ = nanosecondsNow();
}

void ClickToPaintProbe::frameSwapped()
{
    // Read and cleared in one step, so each click is logged at most once even when frames are
    // swapped on another thread.
    const auto clickedAt = clickedAt_.exchange(0);
    if (clickedAt == 0)
        return;
    QFile log(file_);
    // Nanoseconds become milliseconds with one decimal: 12345678 is written as 12.3.
    if (log.open(QIODevice::WriteOnly | QIODevice::Append | QIODevice::Text))
        log.write(QByteArray::number(double(nanosecondsNow() - clickedAt) / 1e6, 'f', 1) + '\n');
}

}
