/*
 * Puts a rules object behind QML properties and calls. `attach` builds that object from the view
 * context, and every call from QML is then forwarded to it. What the object decides comes back
 * through its three callbacks, which become the signals `selected`, `left` and `changed`. Until
 * `attach` has run, calls do nothing and getters give empty strings or false.
 */
#include "app/interface/address/AddressConnectionViewModel.h"

#include "app/interface/bridge/UrlOpener.h"
#include "app/interface/bridge/ViewContext.h"
#include "app/interface/list/UpdateRequiredPage.h"

namespace tovrin::interface {

void AddressConnectionViewModel::attach(ViewContext& context)
{
    // The callbacks capture `this`, which outlives them because it owns the model holding them.
    model_.emplace(context.bridge(), *this,
                   AddressConnectionRules::Actions{
                       .select = [this](const std::string& deviceId) { Q_EMIT selected(QString::fromStdString(deviceId)); },
                       .back = [this] { Q_EMIT left(); },
                       .changed = [this] { Q_EMIT changed(); },
                   });
}

void AddressConnectionViewModel::setAddress(const QString& address)
{
    if (model_)
        model_->setAddress(address);
}

QString AddressConnectionViewModel::error() const
{
    return model_ && model_->error() ? QString::fromStdString(*model_->error()) : QString();
}

QString AddressConnectionViewModel::updateRequiredHost() const
{
    return model_ && model_->updateRequiredHost() ? QString::fromStdString(*model_->updateRequiredHost()) : QString();
}

void AddressConnectionViewModel::edited()
{
    if (model_)
        model_->edited();
}

void AddressConnectionViewModel::connect()
{
    if (model_)
        model_->connect();
}

void AddressConnectionViewModel::back()
{
    if (model_)
        model_->back();
}

void AddressConnectionViewModel::openUpdatePage()
{
    if (!model_ || !model_->updateRequiredHost())
        return;
    // The page is optional too: a host that yields none opens nothing.
    if (auto page = updateRequiredPage(*model_->updateRequiredHost()))
        UrlOpener::desktop().open(*page);
}

void AddressConnectionViewModel::answered(AddressConnectionRules::Answer answer)
{
    // The answer is filed under the attempt number current at this moment.
    if (model_)
        model_->answered(model_->attempt(), std::move(answer));
}

}
