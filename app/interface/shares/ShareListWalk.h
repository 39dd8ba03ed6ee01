#pragma once

#include "app/interface/shares/ShareListWalkRules.h"

#include <QAbstractItemModel>
#include <QObject>
#include <QPersistentModelIndex>
#include <QPointer>
#include <QtQmlIntegration>

#include <optional>

namespace tovrin::interface {

// ShareListWalkRules for QML, as `ShareListWalk {}` in SharedFoldersSection.qml: the section binds
// the list's geometry in and its rows' place out, and asks it where Tab goes. It follows the
// rows' changes: the focused row and the row the viewport rests on go with their shares, and the
// section is told where they went.
class ShareListWalk : public QObject {
    Q_OBJECT
    QML_ELEMENT
    // The rows, a ShareRowsModel.
    Q_PROPERTY(QAbstractItemModel* rows READ rows WRITE setRows NOTIFY rowsChanged)
    // The row the keyboard focus is on, as it moves with its share; -1 for none.
    Q_PROPERTY(int focusedRow READ focusedRow NOTIFY focusedRowChanged)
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
    // The row that key `key` (a Qt::Key) takes the focus to from row `index`; -1 for a key that
    // does not move within the list.
    Q_INVOKABLE int rowForKey(int index, int key) const;

    QAbstractItemModel* rows() const { return rows_; }
    void setRows(QAbstractItemModel* rows);
    int focusedRow() const { return focused_.isValid() ? focused_.row() : -1; }
    // The keyboard focus came to row `index`, or left it.
    Q_INVOKABLE void rowFocused(int index);
    Q_INVOKABLE void rowLeft(int index);

signals:
    void rowsChanged();
    void focusedRowChanged();
    // The list changed around the row the viewport rests on, and by `grownBy` in height: the
    // viewport moves `by` to keep that row where it was, as far as the page's new ends let it.
    void viewportShift(double by, double grownBy);
    // The focused row's share stands at `index` now, or, where it went, the row that took its
    // place: the row there takes the focus.
    void focusFollows(int index);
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

    void setFocused(QPersistentModelIndex row);
    void holdPlaces();
    void followPlaces();
    // Where the held row stands after the change: with its share, else in its old place.
    QPersistentModelIndex followed(const QPersistentModelIndex& held, std::optional<int> was) const;

    ShareListWalkRules rules_;
    QPointer<QAbstractItemModel> rows_;
    QPersistentModelIndex focused_;
    QPersistentModelIndex anchor_;
    // While the rows change:
    std::optional<int> anchorWas_;
    std::optional<int> focusedWas_;
    double listHeightWas_ = 0;
    bool focusHeld_ = false;
};

}
