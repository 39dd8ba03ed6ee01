/*
 * Binds a view model once QML has set its initial properties: attach() runs first, then snapshots
 * are connected, and changed() makes bindings read again what attach() prepared.
 */
#include "app/interface/bridge/ViewModelObject.h"

#include "app/interface/bridge/ViewContext.h"

#include <QtGlobal>

namespace tovrin::interface {

void ViewModelObject::componentComplete()
{
    auto* context = ViewContext::of(*this);
    if (!context) {
        qWarning("%s needs an engine with a ViewContext", metaObject()->className());
        return;
    }
    attach(*context);
    connect(context, &ViewContext::snapshotChanged, this, [this] { snapshotChanged(); });
    Q_EMIT changed();
}

}
