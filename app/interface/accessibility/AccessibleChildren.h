#pragma once

#include <QHash>
#include <QList>
#include <QObject>

class QQuickItem;

namespace tovrin::interface {

// The accessible items right below an item, found through the items that assistive technology
// does not see, in the items' order. Found once, and again only once the items on the way have
// changed (an item added, taken away, moved, or hidden from assistive technology), so that a
// reader's walk over an item's children looks at each item once.
class AccessibleChildren final : public QObject {
    Q_OBJECT

public:
    explicit AccessibleChildren(QQuickItem& item);

    int count();
    // Nothing outside [0, count()).
    QQuickItem* at(int index);
    // -1 for an object that is none of them.
    int indexOf(const QObject* child);
    const QList<QQuickItem*>& items();

private slots:
    void markChanged() { changed_ = true; }

private:
    void findIfChanged();
    void collectBelow(QQuickItem& above);
    // Marks the list changed as `property` of `object` changes.
    void watch(QObject& object, const char* property);

    QQuickItem& item_;
    bool changed_ = true;
    QList<QQuickItem*> items_;
    QHash<const QObject*, int> indexes_;
};

}
