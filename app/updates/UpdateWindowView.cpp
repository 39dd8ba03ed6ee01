#include "app/updates/UpdateWindowView.h"

#include "platform/log/Logger.h"

#include <QQmlComponent>
#include <QQmlEngine>
#include <QQuickWindow>

namespace tovrin::updates {

namespace {

const platform::log::Logger logger("com.tovrin.mac", "Updates");

}

UpdateWindowView::UpdateWindowView(std::shared_ptr<QQmlEngine> engine, UpdateWindowController& controller)
    : engine_(std::move(engine))
{
    QQmlComponent component(engine_.get(), QUrl("qrc:/qt-project.org/imports/Tovrin/Updates/UpdateWindow.qml"));
    window_.reset(component.createWithInitialProperties({{"controller", QVariant::fromValue<QObject*>(&controller)}}));
    if (!window_)
        logger.error("The update window did not load: %{public}s", component.errorString().toStdString());
}

UpdateWindowView::~UpdateWindowView()
{
    window_.reset();
}

QQuickWindow* UpdateWindowView::window() const
{
    return qobject_cast<QQuickWindow*>(window_.get());
}

UpdateWindowController::ViewFactory UpdateWindowView::factory()
{
    return [engine = std::shared_ptr<QQmlEngine>()](UpdateWindowController& controller) mutable -> std::unique_ptr<QObject> {
        if (!engine)
            engine = std::make_shared<QQmlEngine>();
        return std::make_unique<UpdateWindowView>(engine, controller);
    };
}

}
