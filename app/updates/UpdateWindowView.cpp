/*
 * Loads the update window from QML, hands it the controller as an initial property and moves it
 * when the controller asks to be centred. A failed load leaves a view without a window, on which
 * centring does nothing.
 */
#include "app/updates/UpdateWindowView.h"

#include "platform/log/Logger.h"

#include <QQmlComponent>
#include <QQmlEngine>
#include <QQuickWindow>
#include <QScreen>

namespace tovrin::updates {

namespace {

const platform::log::Logger logger("com.tovrin.mac", "Updates");

}

UpdateWindowView::UpdateWindowView(std::shared_ptr<QQmlEngine> engine, UpdateWindowController& controller)
    : engine_(std::move(engine))
{
    QQmlComponent component(engine_.get(), QUrl("qrc:/qt-project.org/imports/Tovrin/Updates/UpdateWindow.qml"));
    // The controller is set during creation, so the QML's bindings find it when they are first
    // evaluated.
    window_.reset(component.createWithInitialProperties({{"controller", QVariant::fromValue<QObject*>(&controller)}}));
    if (!window_)
        logger.error("The update window did not load: %{public}s", component.errorString().toStdString());
    connect(&controller, &UpdateWindowController::centreRequested, this, &UpdateWindowView::centre);
}

UpdateWindowView::~UpdateWindowView()
{
    // The window goes while the QML engine that runs its bindings is still alive.
    window_.reset();
}

QQuickWindow* UpdateWindowView::window() const
{
    return qobject_cast<QQuickWindow*>(window_.get());
}

void UpdateWindowView::centre()
{
    auto* shown = window();
    if (!shown || !shown->screen())
        return;
    // As a dialog of widgets places itself: in the middle of what the screen's panels leave free.
    const QRect area = shown->screen()->availableGeometry();
    // The area's origin counts, as it need not be 0: an area at y 40, 1040 high, puts a window 240
    // high at 40 + 400 = 440.
    shown->setPosition(area.x() + (area.width() - shown->width()) / 2, area.y() + (area.height() - shown->height()) / 2);
}

UpdateWindowController::ViewFactory UpdateWindowView::factory()
{
    // The lambda is mutable to keep the engine it makes on its first call. Copying the factory
    // before that call gives each copy an engine of its own.
    return [engine = std::shared_ptr<QQmlEngine>()](UpdateWindowController& controller) mutable -> std::unique_ptr<QObject> {
        if (!engine)
            engine = std::make_shared<QQmlEngine>();
        return std::make_unique<UpdateWindowView>(engine, controller);
    };
}

}
