/*
 * Exposes the view model for connecting by address to the interface as a Qt object, turning its
 * std::string values into QString and its callbacks into signals. The model exists only after
 * attach(). Until then the getters return empty strings and the actions do nothing.
 */
#include "app/interface/AddressConnectionViewModelObject.h"

#include "app/interface/UpdateRequiredPage.h"
#include "app/interface/ViewContext.h"

#include <QDesktopServices>

namespace tovrin::interface {

void AddressConnectionViewModelObject::attach(ViewContext& context)
{
    // The callbacks capture this, so the model must not outlive this object.
    model_.emplace(context.bridge(), *this,
                   AddressConnectionViewModel::Actions{
                       .select = [this](const std::string& deviceId) { Q_EMIT selected(QString::fromStdString(deviceId)); },
                       .back = [this] { Q_EMIT left(); },
                       .changed = [this] { Q_EMIT changed(); },
                   });
}

void AddressConnectionViewModelObject::setAddress(const QString& address)
{
    if (model_)
        model_->setAddress(address);
}

QString AddressConnectionViewModelObject::error() const
{
    return model_ && model_->error() ? QString::fromStdString(*model_->error()) : QString();
}

QString AddressConnectionViewModelObject::updateRequiredHost() const
{
    return model_ && model_->updateRequiredHost() ? QString::fromStdString(*model_->updateRequiredHost()) : QString();
}

void AddressConnectionViewModelObject::edited()
{
    if (model_)
        model_->edited();
}

void AddressConnectionViewModelObject::connect()
{
    if (model_)
        model_->connect();
}

void AddressConnectionViewModelObject::back()
{
    if (model_)
        model_->back();
}

// Opens nothing when no host requires an update or when updateRequiredPage() yields no page for
// it.
void AddressConnectionViewModelObject::openUpdatePage()
{
    if (!model_ || !model_->updateRequiredHost())
        return;
    if (auto page = updateRequiredPage(*model_->updateRequiredHost()))
        QDesktopServices::openUrl(*page);
}

void AddressConnectionViewModelObject::answered(AddressConnectionViewModel::Answer answer)
{
    // The attempt number is read at the moment of delivery, so the answer is filed under whichever
    // attempt is current then.
    if (model_)
        model_->answered(model_->attempt(), std::move(answer));
}

}
