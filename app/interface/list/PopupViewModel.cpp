/*
 * Passes QML's calls and the snapshot changes to PopupRules and turns its answers into strings and
 * flags. Each action goes through apply(), while the getters ask the rules afresh on every read
 * and store nothing here. Before attach() the getters give the list screen, empty strings and no
 * alert.
 */
#include "app/interface/list/PopupViewModel.h"

#include "app/interface/bridge/ViewContext.h"

namespace tovrin::interface {

void PopupViewModel::attach(ViewContext& context)
{
    // The view model hands itself over as the receiver for the jobs the rules start on the bridge.
    model_.emplace(context.bridge(), *this);
}

void PopupViewModel::snapshotChanged()
{
    apply([](PopupRules& model) { model.snapshotChanged(); });
}

QString PopupViewModel::screen() const
{
    switch (model_ ? model_->screen() : PopupRules::Screen::list) {
    case PopupRules::Screen::detail:
        return QStringLiteral("detail");
    case PopupRules::Screen::address:
        return QStringLiteral("address");
    case PopupRules::Screen::list:
        break;
    }
    return QStringLiteral("list");
}

QString PopupViewModel::selectedId() const
{
    // Empty means no selection. The id can still be set while screen() says "list", when the
    // selected device has left the snapshot.
    return model_ && model_->selectedId() ? QString::fromStdString(*model_->selectedId()) : QString();
}

bool PopupViewModel::alertShown() const
{
    return model_ && model_->alert();
}

QString PopupViewModel::alertTitle() const
{
    // Title and message each ask for the alert again, so both turn empty as soon as it is
    // dismissed.
    auto alert = model_ ? model_->alert() : std::nullopt;
    return alert ? QString::fromStdString(alert->title) : QString();
}

QString PopupViewModel::alertMessage() const
{
    auto alert = model_ ? model_->alert() : std::nullopt;
    return alert ? QString::fromStdString(alert->message) : QString();
}

void PopupViewModel::appeared()
{
    apply([](PopupRules& model) { model.appeared(); });
}

void PopupViewModel::select(const QString& deviceId)
{
    apply([&](PopupRules& model) { model.select(deviceId.toStdString()); });
}

void PopupViewModel::showAddressConnection()
{
    apply([](PopupRules& model) { model.showAddressConnection(); });
}

void PopupViewModel::selectFromAddress(const QString& deviceId)
{
    apply([&](PopupRules& model) { model.selectFromAddress(deviceId.toStdString()); });
}

void PopupViewModel::leaveAddressConnection()
{
    apply([](PopupRules& model) { model.leaveAddressConnection(); });
}

void PopupViewModel::leaveDetail()
{
    apply([](PopupRules& model) { model.leaveDetail(); });
}

void PopupViewModel::dismissAlert()
{
    apply([](PopupRules& model) { model.dismissAlert(); });
}

}
