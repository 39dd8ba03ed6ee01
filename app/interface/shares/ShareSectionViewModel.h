#pragma once

#include "app/interface/bridge/KeyedObjects.h"
#include "app/interface/shares/ShareRowViewModel.h"
#include "app/interface/shares/ShareSectionRules.h"

#include <QList>
#include <QObject>
#include <QString>

namespace tovrin::interface {

// The File Sharing section of one device for QML, one object per share.
class ShareSectionViewModel : public QObject {
    Q_OBJECT
    Q_PROPERTY(bool shown READ shown NOTIFY changed)
    // "checking", "homePrompt" or "rows".
    Q_PROPERTY(QString area READ area NOTIFY changed)
    Q_PROPERTY(QList<QObject*> rows READ rows NOTIFY rowsChanged)
    Q_PROPERTY(bool sharingHome READ sharingHome NOTIFY changed)
    Q_PROPERTY(QString homeShareTitle READ homeShareTitle NOTIFY changed)
    Q_PROPERTY(QString homeShareError READ homeShareError NOTIFY changed)

public:
    ShareSectionViewModel(StateBridge& bridge, std::string deviceId, UrlOpener& opener,
                          ShareOperations operations = ShareOperations::ofState());

    void update(const StateSnapshot& snapshot) { model_.update(snapshot); }

    bool shown() const { return model_.isShown(); }
    QString area() const;
    QList<QObject*> rows() const { return rows_.list(); }
    bool sharingHome() const { return model_.isSharingHome(); }
    QString homeShareTitle() const { return QString::fromStdString(model_.homeShareTitle()); }
    QString homeShareError() const { return QString::fromStdString(model_.homeShareError().value_or("")); }

    Q_INVOKABLE void shareHomeFolder() { model_.shareHomeFolder(); }

signals:
    void changed();
    void rowsChanged();

private:
    void takeChanges();

    KeyedObjects<ShareRowViewModel> rows_;
    ShareSectionRules model_;
};

}
