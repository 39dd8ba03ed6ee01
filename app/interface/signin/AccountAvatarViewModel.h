#pragma once

#include "app/interface/signin/AccountAvatarRules.h"

#include <QImage>
#include <QObject>
#include <QString>
#include <QVariantList>

namespace tovrin::interface {

class DeviceDetailCalls;

// One avatar of the picker as QML sees it: the account's texts, its gradient disc and its picture.
class AccountAvatarViewModel : public QObject {
    Q_OBJECT
    Q_PROPERTY(QString userId READ userId CONSTANT)
    Q_PROPERTY(QString name READ name CONSTANT)
    Q_PROPERTY(QString initial READ initial CONSTANT)
    // The disc's gradient: a list of {color, position}, and its start and end in unit coordinates.
    Q_PROPERTY(QVariantList gradientStops READ gradientStops CONSTANT)
    Q_PROPERTY(QPointF gradientStart READ gradientStart CONSTANT)
    Q_PROPERTY(QPointF gradientEnd READ gradientEnd CONSTANT)
    Q_PROPERTY(QImage image READ image NOTIFY imageChanged)
    Q_PROPERTY(bool hasImage READ hasImage NOTIFY imageChanged)
    // Whether the picker's selection is this account, and what assistive technology reads of it.
    Q_PROPERTY(bool selected READ selected NOTIFY selectionChanged)
    Q_PROPERTY(QString accessibilityHint READ accessibilityHint NOTIFY selectionChanged)

public:
    AccountAvatarViewModel(StateBridge& bridge, DeviceDetailCalls& calls, Tovrind::Account account, QObject* parent);

    // Fetches the picture from the device `target` names.
    void show(const Tovrind::Target& target);

    QString userId() const { return QString::fromStdString(account_.userId); }
    // On one line, however the account holder wrote it.
    QString name() const;
    QString initial() const;
    QVariantList gradientStops() const;
    QPointF gradientStart() const;
    QPointF gradientEnd() const;
    QImage image() const { return avatar_.image(); }
    bool hasImage() const { return !avatar_.image().isNull(); }
    bool selected() const { return selected_; }
    QString accessibilityHint() const { return accessibilityHint_; }
    void setSelection(bool selected, const std::string& accessibilityHint);

signals:
    void imageChanged();
    void selectionChanged();

private:
    Tovrind::Account account_;
    AccountAvatarRules avatar_;
    bool selected_ = false;
    QString accessibilityHint_;
};

}
