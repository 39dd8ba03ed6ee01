/*
 * Keeps one image and draws it centred under an elliptical clip, scaled to cover the whole item;
 * setting an image schedules the repaint that shows it.
 */
#include "app/interface/signin/AvatarImageItem.h"

#include <QPainter>
#include <QPainterPath>

namespace tovrin::interface {

AvatarImageItem::AvatarImageItem(QQuickItem* parent) : QQuickPaintedItem(parent)
{
    setAntialiasing(true);
}

void AvatarImageItem::setImage(const QImage& image)
{
    image_ = image;
    Q_EMIT imageChanged();
    update();
}

void AvatarImageItem::paint(QPainter* painter)
{
    if (image_.isNull())
        return;
    const QRectF bounds = boundingRect();
    QPainterPath circle;
    circle.addEllipse(bounds);
    painter->setRenderHints(QPainter::Antialiasing | QPainter::SmoothPixmapTransform);
    painter->setClipPath(circle);
    // Scaled to fill: the shorter side spans the avatar, the longer one is cropped evenly.
    const QSizeF filled = QSizeF(image_.size()).scaled(bounds.size(), Qt::KeepAspectRatioByExpanding);
    // A 200 by 100 image in a 50 by 50 item is scaled to 100 by 50 and starts at x = -25, so the
    // clip hides 25 units on each side.
    const QRectF target((bounds.width() - filled.width()) / 2, (bounds.height() - filled.height()) / 2,
                        filled.width(), filled.height());
    painter->drawImage(target, image_);
}

}
