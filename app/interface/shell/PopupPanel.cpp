#include "app/interface/shell/PopupPanel.h"

#include "app/interface/bridge/ViewContext.h"

#include <QCursor>
#include <QKeyEvent>
#include <QQmlEngine>
#include <QQuickItem>
#include <QRegion>
#include <QResizeEvent>
#include <QSurfaceFormat>

namespace tovrin::interface {

namespace {

// The rounded rectangle the panel is cut to: without a compositor the transparent corners would
// show whatever the window had, and this clips every renderer alike.
QRegion roundedShape(QSize size, int radius)
{
    const int width = size.width();
    const int height = size.height();
    radius = std::min({radius, width / 2, height / 2});
    const int diameter = 2 * radius;
    QRegion shape(radius, 0, width - diameter, height);
    shape += QRegion(0, radius, width, height - diameter);
    for (const auto& corner : {QPoint(0, 0), QPoint(width - diameter, 0), QPoint(0, height - diameter),
                               QPoint(width - diameter, height - diameter)})
        shape += QRegion(QRect(corner, QSize(diameter, diameter)), QRegion::Ellipse);
    return shape;
}

// Children first, so that each layout reads the sizes of the ones inside it as they are now.
void polishTree(QQuickItem& item)
{
    for (auto* child : item.childItems())
        polishTree(*child);
    item.ensurePolished();
}

}

QUrl PopupPanel::rootView()
{
    return QUrl(QStringLiteral("qrc:/qt-project.org/imports/Tovrin/PanelRoot.qml"));
}

PopupPanel::PopupPanel(const QUrl& root, ViewContext* context)
{
    setFlags(Qt::Tool | Qt::FramelessWindowHint | Qt::WindowStaysOnTopHint);
    setTitle(QStringLiteral("Tovrin"));
    auto surface = format();
    surface.setAlphaBufferSize(8);
    setFormat(surface);
    setColor(Qt::transparent);
    setResizeMode(QQuickView::SizeRootObjectToView);
    if (context)
        context->install(*engine());
    setSource(root);
    if (auto* item = rootObject()) {
        connect(item, &QQuickItem::implicitWidthChanged, this, &PopupPanel::contentSizeChanged);
        connect(item, &QQuickItem::implicitHeightChanged, this, &PopupPanel::contentSizeChanged);
        if (item->metaObject()->indexOfSignal("menuRequested()") >= 0)
            connect(item, SIGNAL(menuRequested()), this, SLOT(menuClicked()));
    }
}

QSize PopupPanel::contentSize() const
{
    if (auto* item = rootObject()) {
        const QSize implicit(qRound(item->implicitWidth()), qRound(item->implicitHeight()));
        if (implicit.width() > 0 || implicit.height() > 0)
            return implicit;
    }
    return contentItem()->childrenRect().size().toSize();
}

bool PopupPanel::hasSheet() const
{
    auto* item = rootObject();
    return item && item->property("sheetOpen").toBool();
}

void PopupPanel::menuClicked()
{
    Q_EMIT menuRequested(QCursor::pos(), false);
}

void PopupPanel::keyPressEvent(QKeyEvent* event)
{
    // Before the focused control, which may take any key: the menu is the panel's.
    if (event->key() == Qt::Key_Menu || (event->key() == Qt::Key_F10 && event->modifiers() == Qt::ShiftModifier)) {
        event->accept();
        // Below the focused control, as a context menu of it would open.
        const auto* focused = activeFocusItem();
        Q_EMIT menuRequested(focused ? focused->mapToGlobal(QPointF(0, focused->height())).toPoint() : mapToGlobal(QPoint(0, 0)),
                             true);
        return;
    }
    QQuickView::keyPressEvent(event);
    // Without a focused item nobody heard the key; an open dialog takes Escape before this.
    const bool taken = activeFocusItem() && event->isAccepted();
    if (taken || event->key() != Qt::Key_Escape || hasSheet())
        return;
    event->accept();
    hide();
}

void PopupPanel::layOutContent()
{
    polishTree(*contentItem());
}

void PopupPanel::showEvent(QShowEvent* event)
{
    QQuickView::showEvent(event);
    // A hidden window polishes nothing and the root hides its screens, so their layouts still have
    // the content of before. Laid out now, ahead of the map, the window takes its size from what it
    // shows instead of growing after its first frame.
    layOutContent();
}

void PopupPanel::resizeEvent(QResizeEvent* event)
{
    QQuickView::resizeEvent(event);
    setMask(roundedShape(event->size(), cornerRadius));
}

}
