#pragma once

#include <QImage>
#include <QQuickPaintedItem>
#include <QtQmlIntegration>

namespace tovrin::interface {

// Paints an account's picture to fill its round avatar, cropped to a circle.
class AvatarImageItem : public QQuickPaintedItem {
    Q_OBJECT
    QML_NAMED_ELEMENT(AvatarImage)
    Q_PROPERTY(QImage image READ image WRITE setImage NOTIFY imageChanged)

public:
    explicit AvatarImageItem(QQuickItem* parent = nullptr);

    QImage image() const { return image_; }
    void setImage(const QImage& image);
    void paint(QPainter* painter) override;

signals:
    void imageChanged();

private:
    QImage image_;
};

}
