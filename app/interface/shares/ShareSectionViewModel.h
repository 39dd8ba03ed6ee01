/*
 * Adapts the section's rules to QML. Snapshots and clicks go straight to the rules, and what
 * changed comes back through the callback given to them, which refills the rows and emits
 * `changed`. The other properties keep no copy here but read the rules at each call.
 */
#pragma once

#include "app/interface/shares/ShareRowsModel.h"
#include "app/interface/shares/ShareSectionRules.h"

#include <QAbstractItemModel>
#include <QObject>
#include <QString>

namespace tovrin::interface {

// The File Sharing section of one device for QML, its shares the rows of `rows`.
class ShareSectionViewModel : public QObject {
    Q_OBJECT
    Q_PROPERTY(bool shown READ shown NOTIFY changed)
    // "checking", "homePrompt" or "rows".
    Q_PROPERTY(QString area READ area NOTIFY changed)
    Q_PROPERTY(QAbstractItemModel* rows READ rows CONSTANT)
    Q_PROPERTY(bool sharingHome READ sharingHome NOTIFY changed)
    Q_PROPERTY(QString homeShareTitle READ homeShareTitle NOTIFY changed)
    Q_PROPERTY(QString homeShareError READ homeShareError NOTIFY changed)

public:
    ShareSectionViewModel(StateBridge& bridge, std::string deviceId, UrlOpener& opener,
                          ShareOperations operations = ShareOperations::ofState());

    void update(const StateSnapshot& snapshot) { model_.update(snapshot); }

    bool shown() const { return model_.isShown(); }
    QString area() const;
    QAbstractItemModel* rows() { return &rows_; }
    bool sharingHome() const { return model_.isSharingHome(); }
    QString homeShareTitle() const { return QString::fromStdString(model_.homeShareTitle()); }
    // No error and an empty error both reach QML as an empty string.
    QString homeShareError() const { return QString::fromStdString(model_.homeShareError().value_or("")); }

    // A click on the share's row.
    Q_INVOKABLE void activate(const QString& sharename) { model_.activate(sharename.toStdString()); }
    Q_INVOKABLE void shareHomeFolder() { model_.shareHomeFolder(); }

signals:
    void changed();

private:
    void takeChanges();

    // Declared before the rules, whose callback fills it: members are made in this order and
    // destroyed in reverse, so the rows exist for as long as the rules do.
    ShareRowsModel rows_;
    ShareSectionRules model_;
};

}
