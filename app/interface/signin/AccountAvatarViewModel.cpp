/*
 * Presents one account to QML as plain values. Name, initial and gradient are worked out on each
 * read from account_, which is set once in the constructor, so they need no change signal. The
 * picture comes from avatar_, whose callback becomes imageChanged, and it stays empty until show()
 * has named a device. Selection is pushed in from outside through setSelection().
 */
#include "app/interface/signin/AccountAvatarViewModel.h"

#include "app/interface/signin/AccountNames.h"
#include "app/interface/signin/AvatarGradient.h"
#include "core/IsolatedName.h"

#include <QColor>
#include <QVariantMap>

namespace tovrin::interface {

namespace {

// Stops, start and end all look up the gradient by the same user id, so the separate properties
// describe one disc.
const AvatarGradient& gradientOf(const std::string& userId)
{
    return avatarGradients()[avatarGradientIndex(userId)];
}

}

AccountAvatarViewModel::AccountAvatarViewModel(StateBridge& bridge, DeviceDetailCalls& calls, Tovrind::Account account,
                                               QObject* parent)
    : QObject(parent), account_(std::move(account)),
      avatar_(bridge, calls, AccountAvatarRules::offGuiThread(), [this] { Q_EMIT imageChanged(); })
{
}

void AccountAvatarViewModel::show(const Tovrind::Target& target)
{
    avatar_.show(target, account_);
}

void AccountAvatarViewModel::setSelection(bool selected, const std::string& accessibilityHint)
{
    auto hint = QString::fromStdString(accessibilityHint);
    // Both values share one signal, which is held back when neither differs, so bindings are not
    // evaluated for nothing.
    if (selected == selected_ && hint == accessibilityHint_)
        return;
    selected_ = selected;
    accessibilityHint_ = std::move(hint);
    Q_EMIT selectionChanged();
}

QString AccountAvatarViewModel::name() const
{
    return QString::fromStdString(foldedName(account_.name));
}

QString AccountAvatarViewModel::initial() const
{
    // Taken from the folded name, so the letter agrees with the name on show.
    return accountInitial(name());
}

QVariantList AccountAvatarViewModel::gradientStops() const
{
    QVariantList stops;
    for (const auto& stop : gradientOf(account_.userId).stops)
        stops.append(QVariantMap{{"color", QColor::fromRgb(stop.rgb)}, {"position", stop.location}});
    return stops;
}

QPointF AccountAvatarViewModel::gradientStart() const
{
    const auto ends = avatarGradientEndpoints(gradientOf(account_.userId).angle);
    return {ends.startX, ends.startY};
}

QPointF AccountAvatarViewModel::gradientEnd() const
{
    const auto ends = avatarGradientEndpoints(gradientOf(account_.userId).angle);
    return {ends.endX, ends.endY};
}

}
