#include "app/interface/focus/DoubleClickGuard.h"

#include <QGuiApplication>
#include <QMouseEvent>
#include <QPointer>
#include <QQuickItem>
#include <QQuickWindow>
#include <QStyleHints>

#include <algorithm>
#include <numeric>
#include <optional>
#include <utility>
#include <vector>

namespace tovrin::interface {

namespace {

// The item a press of `button` at `scene` reaches first, as Qt Quick delivers one: the topmost
// shown, enabled item under it that takes that button, children above their parent in the order
// they are drawn, none outside a clipping parent.
QQuickItem* pressTarget(QQuickItem& item, QPointF scene, Qt::MouseButton button)
{
    if (!item.isVisible() || !item.isEnabled())
        return nullptr;
    const QPointF local = item.mapFromScene(scene);
    if (item.clip() && !item.contains(local))
        return nullptr;
    // Drawn by z, and in the order of the list where z is the same.
    const auto children = item.childItems();
    std::vector<qsizetype> drawn(std::size_t(children.size()));
    std::iota(drawn.begin(), drawn.end(), 0);
    std::ranges::sort(drawn, {}, [&](qsizetype index) { return std::pair(children[index]->z(), index); });
    for (auto child = drawn.crbegin(); child != drawn.crend(); ++child)
        if (auto* target = pressTarget(*children[*child], scene, button))
            return target;
    return item.acceptedMouseButtons().testFlag(button) && item.contains(local) ? &item : nullptr;
}

class DoubleClickGuard final : public QObject {
public:
    using QObject::QObject;

protected:
    bool eventFilter(QObject* watched, QEvent* event) override
    {
        // Only what the window system gives a window; Qt Quick's own deliveries to its items pass.
        if (!watched->isWindowType())
            return false;
        switch (event->type()) {
        case QEvent::MouseButtonPress: {
            // The tray's menu, a widget, keeps its clicks.
            auto* window = qobject_cast<QQuickWindow*>(watched);
            dropping_ = window && !admits(*window, static_cast<QMouseEvent&>(*event));
            return dropping_;
        }
        case QEvent::MouseButtonDblClick:
        case QEvent::MouseMove:
            return dropping_;
        case QEvent::MouseButtonRelease:
            return std::exchange(dropping_, false);
        default:
            return false;
        }
    }

private:
    struct Press {
        QPointer<QQuickWindow> window;
        Qt::MouseButton button;
        quint64 at;  // by the window system's clock
        // The control it reached: none, or one that may have gone since.
        QPointer<QQuickItem> target;
    };

    // Whether `press` may reach what lies under it: unless it is the second of a double click
    // and the control there is not the one the first reached.
    bool admits(QQuickWindow& window, const QMouseEvent& press)
    {
        auto* target = pressTarget(*window.contentItem(), press.scenePosition(), press.button());
        const auto interval = quint64(QGuiApplication::styleHints()->mouseDoubleClickInterval());
        const bool second = last_ && last_->window == &window && last_->button == press.button() &&
                            press.timestamp() - last_->at <= interval;
        // A control that went since is not the one under the pointer now, whatever took its place.
        const bool sameControl = second && last_->target == target;
        last_ = Press{&window, press.button(), press.timestamp(), target};
        return !second || sameControl;
    }

    std::optional<Press> last_;
    bool dropping_ = false;
};

}

void installDoubleClickGuard()
{
    // The application owns it; its filter sees each window's events before the window does.
    static const bool installed =
        (QCoreApplication::instance()->installEventFilter(new DoubleClickGuard(QCoreApplication::instance())), true);
    (void)installed;
}

}
