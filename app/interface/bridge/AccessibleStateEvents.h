#pragma once

class QQuickItem;

namespace tovrin::interface {

// Tells assistive technology when `item` turns disabled or busy, or back: Qt Quick says nothing
// of its `enabled`, nor of the panel's own `actionable` and `busy`. Lives as long as the item.
void tellStateChangesOf(QQuickItem& item);

}
