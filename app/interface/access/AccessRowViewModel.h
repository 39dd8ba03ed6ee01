/*
 * Exposes one address row to QML, translating the rules' standard types into Qt types. New data
 * goes in through update(); if the rules find a difference, their callback emits changed() and QML
 * reads the properties again. The getters keep no copies, and the actions go straight to the
 * rules, so a copy's confirmation comes back by the same signal.
 */
#pragma once

#include "app/interface/access/AccessRowRules.h"

#include <QObject>
#include <QString>
#include <QUrl>

namespace tovrin::interface {

// One address row for QML.
class AccessRowViewModel : public QObject {
    Q_OBJECT
    Q_PROPERTY(QUrl url READ url NOTIFY changed)
    Q_PROPERTY(QString label READ label NOTIFY changed)
    Q_PROPERTY(bool showsTailscaleBadge READ showsTailscaleBadge NOTIFY changed)
    Q_PROPERTY(bool hasDivider READ hasDivider NOTIFY changed)
    Q_PROPERTY(double availabilityOpacity READ availabilityOpacity NOTIFY changed)
    Q_PROPERTY(QString accessibleName READ accessibleName NOTIFY changed)
    Q_PROPERTY(QString accessibleValue READ accessibleValue NOTIFY changed)
    Q_PROPERTY(bool copied READ copied NOTIFY changed)
    Q_PROPERTY(QString copySymbol READ copySymbol NOTIFY changed)
    Q_PROPERTY(QString copyAccessibleName READ copyAccessibleName NOTIFY changed)
    Q_PROPERTY(QString copyToolTip READ copyToolTip NOTIFY changed)

public:
    // The rules keep references to the timers and the opener, so both must outlive this object.
    AccessRowViewModel(AccessRow row, Timers& timers, UrlOpener& opener);

    // Emits nothing when the row equals the one already held.
    void update(const AccessRow& row) { model_.update(row); }

    QUrl url() const { return QUrl(QString::fromStdString(model_.row().url)); }
    QString label() const { return QString::fromStdString(model_.row().label); }
    bool showsTailscaleBadge() const { return model_.showsTailscaleBadge(); }
    bool hasDivider() const { return model_.row().hasDivider; }
    double availabilityOpacity() const { return model_.opacity(); }
    QString accessibleName() const { return QString::fromStdString(model_.accessibleName()); }
    QString accessibleValue() const { return QString::fromStdString(model_.accessibleValue()); }
    bool copied() const { return model_.copied(); }
    QString copySymbol() const { return QString::fromStdString(model_.copySymbol()); }
    QString copyAccessibleName() const { return QString::fromStdString(model_.copyAccessibleName()); }
    QString copyToolTip() const { return QString::fromStdString(model_.copyToolTip()); }

    // Q_INVOKABLE is what lets QML call an ordinary method.
    Q_INVOKABLE void openInBrowser() { model_.openInBrowser(); }
    Q_INVOKABLE void copyAddress() { model_.copyAddress(); }

signals:
    // Notifies for every property above, so one change makes QML read all bound ones again.
    void changed();

private:
    // Its callback captures this object's address, which stays valid because a QObject can be
    // neither copied nor moved.
    AccessRowRules model_;
};

}
