/*
 * Reads the items from the indicator up to the root, lets progressSight() decide, and writes the
 * answer to the sight and the spokes. Nothing is connected or remembered here, so follow() has to
 * be called again after an item moves, fades or changes its clipping or layer.
 */
#include "app/interface/list/ProgressSightPlacement.h"

#include "app/interface/list/ProgressSightRules.h"

#include <QQuickItem>

#include <vector>

namespace tovrin::interface {

namespace {

bool drawnIntoALayer(const QQuickItem& item)
{
    const auto* layer = item.property("layer").value<QObject*>();
    return layer && layer->property("enabled").toBool();
}

}

ProgressSightPlacement::ProgressSightPlacement(QObject* parent) : QObject(parent) {}

void ProgressSightPlacement::follow(QQuickItem* indicator, QQuickItem* sight, QQuickItem* spokes) const
{
    if (!indicator || !sight || !spokes)
        return;
    std::vector<SightAncestor> chain;
    // The indicator has to be first in the chain, since progressSight() takes the area to fill
    // from there.
    for (const QQuickItem* item = indicator; item; item = item->parentItem()) {
        const QRectF area = item->mapRectToScene(QRectF(0, 0, item->width(), item->height()));
        chain.push_back({.layered = drawnIntoALayer(*item),
                         .opacity = item->opacity(),
                         .clips = item->clip(),
                         .area = {area.x(), area.y(), area.width(), area.height()}});
    }
    // The spokes are square, so their width alone gives their size.
    const ProgressSight placed = progressSight(chain, spokes->width());
    sight->setProperty("floats", placed.floats);
    sight->setPosition({placed.area.x, placed.area.y});
    sight->setSize({placed.area.width, placed.area.height});
    sight->setOpacity(placed.opacity);
    spokes->setPosition({placed.spokesX, placed.spokesY});
}

}
