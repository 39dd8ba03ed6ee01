/*
 * Exposes the delayed flag to QML, creating it at completion and remembering any source set
 * before.
 */
#include "app/interface/bridge/DelayedFlagObject.h"

#include "app/interface/bridge/ViewContext.h"

namespace tovrin::interface {

void DelayedFlagObject::setSource(bool source)
{
    if (source == source_)
        return;
    source_ = source;
    if (flag_)
        flag_->setSource(source);
    Q_EMIT sourceChanged();
}

void DelayedFlagObject::componentComplete()
{
    auto* context = ViewContext::of(*this);
    flag_.emplace(context ? context->timers() : Timers::real(), DelayedFlag::statusProgressDelay,
                  [this] { Q_EMIT valueChanged(); });
    // Starts the wait from completion, not from when the source was set.
    flag_->setSource(source_);
}

}
