/*
 * Turns the device list's screen value into properties and rows for QML. Attaching creates the
 * rules and takes a first screen; a later snapshot replaces the whole screen and then signals the
 * change, so the getters and the card rows come from the same one. Until then the getters give the
 * default screen, and a scan does nothing.
 */
#include "app/interface/list/DeviceListViewModel.h"

#include "app/interface/bridge/UrlOpener.h"
#include "app/interface/bridge/ViewContext.h"
#include "app/interface/list/UpdateRequiredPage.h"

namespace tovrin::interface {

namespace {

QVariantMap cardValue(const DeviceListRules::DeviceCard& card)
{
    return {{QStringLiteral("id"), QString::fromStdString(card.id)},
            {QStringLiteral("title"), QString::fromStdString(card.title)},
            {QStringLiteral("host"), QString::fromStdString(card.host)},
            {QStringLiteral("kind"), card.kind},
            {QStringLiteral("iconWidth"), card.iconWidth},
            {QStringLiteral("iconHeight"), card.iconHeight},
            {QStringLiteral("status"), card.status.toVariant()},
            {QStringLiteral("accessibleValue"), QString::fromStdString(card.accessibleValue())}};
}

}

QVariant DeviceListViewModel::welcome() const
{
    if (!screen_.welcome)
        return {};
    // The welcome card is an ordinary card map with two more keys, so QML can read the shared keys
    // the same way in both.
    auto value = cardValue(screen_.welcome->device);
    value.insert(QStringLiteral("secondaryLabel"), QString::fromStdString(screen_.welcome->secondaryLabel));
    value.insert(QStringLiteral("buttonTitle"), QString::fromStdString(screen_.welcome->buttonTitle));
    return value;
}

void DeviceListViewModel::attach(ViewContext& context)
{
    model_.emplace(context.bridge(), *this);
    takeScreen();
}

void DeviceListViewModel::snapshotChanged()
{
    // The screen is replaced before the signal, because QML reads the getters again as soon as
    // changed() goes out.
    takeScreen();
    Q_EMIT changed();
}

void DeviceListViewModel::takeScreen()
{
    screen_ = model_->screen();
    std::vector<DeviceCardModel::Card> cards;
    for (const auto& card : screen_.cards)
        cards.push_back({card.id, cardValue(card)});
    // Each row carries its device's id beside the map. While a welcome card is shown, the screen's
    // cards are empty and so are the rows.
    cards_.assign(cards);
}

QStringList DeviceListViewModel::updateRequiredHosts() const
{
    QStringList hosts;
    for (const auto& host : screen_.updateRequiredHosts)
        hosts.append(QString::fromStdString(host));
    return hosts;
}

void DeviceListViewModel::scan()
{
    if (model_)
        model_->scan();
}

void DeviceListViewModel::openUpdatePage(const QString& host)
{
    if (auto page = updateRequiredPage(host.toStdString()))
        UrlOpener::desktop().open(*page);
}

}
