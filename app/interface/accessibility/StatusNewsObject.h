#pragma once

#include "app/interface/accessibility/StatusNews.h"

#include <QObject>
#include <QtQmlIntegration>

#include <optional>

namespace tovrin::interface {

// StatusNews for QML: `StatusNews { text: …; alerts: …; tellsChanges: … }`; a line reads `text`
// as a notification while `isNews`, shown while `shown`, which turns off and on again for news
// that shows anew.
class StatusNewsObject : public QObject {
    Q_OBJECT
    QML_NAMED_ELEMENT(StatusNews)
    Q_PROPERTY(QString source READ source WRITE setSource NOTIFY changed)
    Q_PROPERTY(bool alerts READ alerts WRITE setAlerts NOTIFY changed)
    Q_PROPERTY(bool tellsChanges READ tellsChanges WRITE setTellsChanges NOTIFY changed)
    Q_PROPERTY(QString text READ text NOTIFY changed)
    Q_PROPERTY(bool isNews READ isNews NOTIFY changed)
    Q_PROPERTY(bool shown READ shown NOTIFY changed)

public:
    using QObject::QObject;

    QString source() const { return source_; }
    void setSource(const QString& source);
    bool alerts() const { return alerts_; }
    void setAlerts(bool alerts);
    // A line whose kind changes starts afresh.
    bool tellsChanges() const { return tellsChanges_; }
    void setTellsChanges(bool tellsChanges);

    QString text() const { return news_ ? QString::fromStdString(news_->text()) : QString(); }
    bool isNews() const { return news_ && news_->isNews(); }
    bool shown() const { return shown_; }

signals:
    void changed();

private:
    void update();

    QString source_;
    bool alerts_ = false;
    bool tellsChanges_ = false;
    bool shown_ = true;
    std::optional<StatusNews> news_;  // made with the first text
};

}
