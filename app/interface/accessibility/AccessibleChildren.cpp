/*
 * Flattens the tree below an item into a list of its nearest accessible descendants, with a map
 * from each to its index. Each lookup first rebuilds both if they are marked changed.
 */
#include "app/interface/accessibility/AccessibleChildren.h"

#include "app/interface/accessibility/AccessibleItem.h"

#include <QMetaProperty>
#include <QQuickItem>

namespace tovrin::interface {

AccessibleChildren::AccessibleChildren(QQuickItem& item) : item_(item) {}

int AccessibleChildren::count()
{
    findIfChanged();
    return int(items_.size());
}

QQuickItem* AccessibleChildren::at(int index)
{
    findIfChanged();
    return index >= 0 && index < items_.size() ? items_[index] : nullptr;
}

int AccessibleChildren::indexOf(const QObject* child)
{
    findIfChanged();
    return indexes_.value(child, -1);
}

const QList<QQuickItem*>& AccessibleChildren::items()
{
    findIfChanged();
    return items_;
}

void AccessibleChildren::findIfChanged()
{
    if (!changed_)
        return;
    disconnect();
    items_.clear();
    indexes_.clear();
    collectBelow(item_);
    for (int index = 0; index < items_.size(); ++index)
        indexes_.insert(items_[index], index);
    changed_ = false;
}

void AccessibleChildren::collectBelow(QQuickItem& above)
{
    watch(above, "children");
    for (auto* child : above.childItems()) {
        if (auto* attached = AccessibleItem::attachedTo(*child)) {
            watch(*attached, "ignored");
            items_.append(child);
        } else {
            // An unseen item's accessible descendants take its place in the order: unseen P
            // holding B and C, followed by accessible D, gives B, C, D at 0, 1, 2.
            collectBelow(*child);
        }
    }
}

void AccessibleChildren::watch(QObject& object, const char* property)
{
    // A missing property, or one without a notify signal, gives an invalid method here and goes
    // unwatched.
    const auto notify = object.metaObject()->property(object.metaObject()->indexOfProperty(property)).notifySignal();
    if (notify.isValid())
        connect(&object, notify, this, metaObject()->method(metaObject()->indexOfSlot("markChanged()")));
}

}
