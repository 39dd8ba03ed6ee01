#include "app/interface/accessibility/StatusNewsObject.h"

namespace tovrin::interface {

void StatusNewsObject::setSource(const QString& source)
{
    if (source == source_)
        return;
    source_ = source;
    update();
}

void StatusNewsObject::setAlerts(bool alerts)
{
    if (alerts == alerts_)
        return;
    alerts_ = alerts;
    update();
}

void StatusNewsObject::setTellsChanges(bool tellsChanges)
{
    if (tellsChanges == tellsChanges_)
        return;
    tellsChanges_ = tellsChanges;
    news_.reset();
    update();
}

void StatusNewsObject::update()
{
    if (!news_)
        news_.emplace(tellsChanges_);
    if (news_->update(source_.toStdString(), alerts_)) {
        // Hidden for a moment, so that it shows anew: a reader announces a notification as it
        // shows, not as its text changes.
        shown_ = false;
        Q_EMIT changed();
        shown_ = true;
    }
    Q_EMIT changed();
}

}
