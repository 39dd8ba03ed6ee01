#pragma once

class QObject;
class QQuickItem;

namespace tovrin::interface {

// Tells assistive technology of the changes of `item` that Qt Quick keeps to itself: when it
// turns disabled or busy, or back (its `enabled`, and the panel's own `actionable` and `busy`),
// when its `value` moves (a bar's), and when a shown text turns into a notification (`attached` is its Accessible attached object),
// which is news as one that appears is. Lives as long as the item.
void tellStateChangesOf(QQuickItem& item, QObject& attached);

}
