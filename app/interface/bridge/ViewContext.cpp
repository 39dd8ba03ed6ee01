/*
 * Ties a context to a QML engine by storing its pointer as a dynamic property of the engine, where
 * of() finds it again through the engine of any QML object.
 */
#include "app/interface/bridge/ViewContext.h"

#include "app/interface/accessibility/AccessibleItemFactory.h"

#include <QQmlEngine>

namespace tovrin::interface {

namespace {

constexpr const char* contextKey = "tovrinViewContext";

}

ViewContext::ViewContext(StateBridge& bridge, Timers& timers) : bridge_(bridge), timers_(timers) {}

void ViewContext::install(QQmlEngine& engine)
{
    installAccessibleItemFactory();
    engine.setProperty(contextKey, QVariant::fromValue(static_cast<QObject*>(this)));
}

ViewContext* ViewContext::of(const QObject& object)
{
    auto* engine = qmlEngine(&object);
    if (!engine)
        return nullptr;
    // An engine without the property yields null here too.
    return qobject_cast<ViewContext*>(engine->property(contextKey).value<QObject*>());
}

}
