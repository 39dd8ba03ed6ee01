/*
 * Presents the popup's view model to the interface as a Qt object: which screen shows, which
 * device is selected and what the alert says. Getters convert the model's values for QML, and
 * actions go through apply() as small functions that take the model. Until attach() has made the
 * model, the getters report the list screen, no selection and no alert.
 */
#include "app/interface/PopupViewModelObject.h"

#include "app/interface/ViewContext.h"

namespace tovrin::interface {

void PopupViewModelObject::attach(ViewContext& context)
{
    model_.emplace(context.bridge(), *this);
}

void PopupViewModelObject::snapshotChanged()
{
    apply([](PopupViewModel& model) { model.snapshotChanged(); });
}

QString PopupViewModelObject::screen() const
{
    // Without a model the list is shown. The list case shares the final return, so a value no case
    // names also gives "list".
    switch (model_ ? model_->screen() : PopupViewModel::Screen::list) {
    case PopupViewModel::Screen::detail:
        return QStringLiteral("detail");
    case PopupViewModel::Screen::address:
        return QStringLiteral("address");
    case PopupViewModel::Screen::list:
        break;
    }
    return QStringLiteral("list");
}

QString PopupViewModelObject::selectedId() const
{
    return model_ && model_->selectedId() ? QString::fromStdString(*model_->selectedId()) : QString();
}

bool PopupViewModelObject::alertShown() const
{
    return model_ && model_->alert();
}

QString PopupViewModelObject::alertTitle() const
{
    // This is a local copy, so its text stays valid while it is converted.
    auto alert = model_ ? model_->alert() : std::nullopt;
    return alert ? QString::fromStdString(alert->title) : QString();
}

QString PopupViewModelObject::alertMessage() const
{
    auto alert = model_ ? model_->alert() : std::nullopt;
    return alert ? QString::fromStdString(alert->message) : QString();
}

void PopupViewModelObject::appeared()
{
    apply([](PopupViewModel& model) { model.appeared(); });
}

void PopupViewModelObject::select(const QString& deviceId)
{
    // The function holds deviceId by reference, so apply() must run it before select() returns.
    apply([&](PopupViewModel& model) { model.select(deviceId.toStdString()); });
}

void PopupViewModelObject::showAddressConnection()
{
    apply([](PopupViewModel& model) { model.showAddressConnection(); });
}

void PopupViewModelObject::selectFromAddress(const QString& deviceId)
{
    apply([&](PopupViewModel& model) { model.selectFromAddress(deviceId.toStdString()); });
}

void PopupViewModelObject::leaveAddressConnection()
{
    apply([](PopupViewModel& model) { model.leaveAddressConnection(); });
}

void PopupViewModelObject::leaveDetail()
{
    apply([](PopupViewModel& model) { model.leaveDetail(); });
}

void PopupViewModelObject::dismissAlert()
{
    apply([](PopupViewModel& model) { model.dismissAlert(); });
}

}
