/*
 * Holds one ShareRowView by value and gives QML its fields as read-only properties that share one
 * notify signal. New data comes in through update, and a click goes out through the callback given
 * at construction, so what a click does is decided outside this class.
 */
#pragma once

#include "app/interface/shares/ShareSectionRules.h"

#include <QObject>
#include <QString>

#include <functional>

namespace tovrin::interface {

// One share row for QML.
class ShareRowViewModel : public QObject {
    Q_OBJECT
    Q_PROPERTY(QString sharename READ sharename NOTIFY changed)
    Q_PROPERTY(QString trailingText READ trailingText NOTIFY changed)
    Q_PROPERTY(bool showsProgress READ showsProgress NOTIFY changed)
    Q_PROPERTY(bool clickable READ clickable NOTIFY changed)
    Q_PROPERTY(bool hasDivider READ hasDivider NOTIFY changed)
    Q_PROPERTY(QString accessibleName READ accessibleName NOTIFY changed)

public:
    // `activate` is the row's click.
    ShareRowViewModel(ShareRowView row, std::function<void()> activate);

    void update(const ShareRowView& row);

    QString sharename() const { return QString::fromStdString(row_.sharename); }
    QString trailingText() const { return QString::fromStdString(row_.trailingText); }
    bool showsProgress() const { return row_.showsProgress; }
    bool clickable() const { return row_.clickable; }
    bool hasDivider() const { return row_.hasDivider; }
    QString accessibleName() const { return QString::fromStdString(row_.accessibleName); }

    // Runs the callback whatever `clickable` says; an empty std::function would throw here, so the
    // constructor must be given a callable one.
    Q_INVOKABLE void activate() { activate_(); }

signals:
    void changed();

private:
    ShareRowView row_;
    std::function<void()> activate_;
};

}
