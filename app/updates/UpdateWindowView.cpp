#include "app/updates/UpdateWindowView.h"

#include "platform/log/Logger.h"

#include <QQmlComponent>
#include <QQmlEngine>
#include <QQuickWindow>

namespace tovrin::updates {

namespace {

const platform::log::Logger logger("com.tovrin.mac", "Updates");

}

UpdateWindowView::UpdateWindowView(UpdateWindowController& controller) : engine_(std::make_unique<QQmlEngine>())
{
    QQmlComponent component(engine_.get(), QUrl("qrc:/tovrin/updates/qml/UpdateWindow.qml"));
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
    return [](UpdateWindowController& controller) -> std::unique_ptr<QObject> {
        return std::make_unique<UpdateWindowView>(controller);
    };
}

}
