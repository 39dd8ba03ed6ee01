#pragma once

#include <QString>

#include <atomic>
#include <cstdint>
#include <memory>

class QQuickWindow;

namespace tovrin::interface {

// How long a click on the icon takes to put the panel on screen: from the click to the panel's
// next frame. Off unless TOVRIN_CLICK_TO_PAINT_LOG names a file; each click that shows the panel
// then appends a line to it, the milliseconds. The panel benchmark reads it.
class ClickToPaintProbe {
public:
    // Nothing unless the environment asks for it. The panel keeps it while its frames can come.
    static std::shared_ptr<ClickToPaintProbe> fromEnvironment(QQuickWindow& panel);

    explicit ClickToPaintProbe(QString file) : file_(std::move(file)) {}

    // A click is about to show the panel.
    void clicked();

private:
    // On the thread that swapped the frame: the render thread, where there is one.
    void frameSwapped();

    QString file_;
    std::atomic<std::int64_t> clickedAt_{0};
};

}
