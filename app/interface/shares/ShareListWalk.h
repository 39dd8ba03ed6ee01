#pragma once

#include "app/interface/shares/ShareListWalkRules.h"

#include <QObject>
#include <QtQmlIntegration>

namespace tovrin::interface {

// ShareListWalkRules for QML, as `ShareListWalk {}` in SharedFoldersSection.qml: the section binds
// the list's geometry in and its rows' place out, and asks it where Tab goes.
class ShareListWalk : public QObject {
    Q_OBJECT
    QML_ELEMENT
    Q_PROPERTY(int rowCount READ rowCount WRITE setRowCount NOTIFY listChanged)
    Q_PROPERTY(double rowHeight READ rowHeight WRITE setRowHeight NOTIFY listChanged)
    Q_PROPERTY(double viewTop READ viewTop WRITE setViewTop NOTIFY changed)
    Q_PROPERTY(double viewHeight READ viewHeight WRITE setViewHeight NOTIFY changed)
    Q_PROPERTY(double screenHeight READ screenHeight WRITE setScreenHeight NOTIFY changed)
    Q_PROPERTY(double listHeight READ listHeight NOTIFY listChanged)
    Q_PROPERTY(double shownTop READ shownTop NOTIFY changed)
    Q_PROPERTY(double shownHeight READ shownHeight NOTIFY changed)

public:
    using QObject::QObject;

    int rowCount() const { return rules_.geometry().rowCount; }
    double rowHeight() const { return rules_.geometry().rowHeight; }
    double viewTop() const { return rules_.geometry().viewTop; }
    double viewHeight() const { return rules_.geometry().viewHeight; }
    double screenHeight() const { return rules_.geometry().screenHeight; }
    // A new count tells of the rows' place anew, even where it stays: a new model puts the list
    // view back at its start.
    void setRowCount(int count);
    void setRowHeight(double height);
    void setViewTop(double top);
    void setViewHeight(double height);
    void setScreenHeight(double height);

    double listHeight() const { return rules_.listHeight(); }
    double shownTop() const { return rules_.shownSpan().top; }
    double shownHeight() const { return rules_.shownSpan().height; }

    Q_INVOKABLE double rowTop(int index) const { return rules_.rowSpan(index).top; }
    // -1 where the focus leaves the list.
    Q_INVOKABLE int rowAfter(int index, bool forward) const;
    // `reason` is the Qt::FocusReason the row's focus came with; -1 where it stays.
    Q_INVOKABLE int entryRow(int index, int reason) const;

signals:
    // The list's own size: its rows' count or height.
    void listChanged();
    // Any input: the part of the list shown may have moved.
    void changed();

private:
    template <typename Value>
    void set(Value ShareListWalkRules::Geometry::* field, Value value, bool ofTheList = false)
    {
        auto geometry = rules_.geometry();
        if (geometry.*field == value)
            return;
        geometry.*field = value;
        rules_.setGeometry(geometry);
        if (ofTheList)
            Q_EMIT listChanged();
        Q_EMIT changed();
    }

    ShareListWalkRules rules_;
};

}
