/*
 * Gives the interface what it draws for one account: an initial, a gradient picked by user id, and
 * an image that show() requests for a target. The image model reports back through a callback that
 * becomes imageChanged().
 */
#include "app/interface/QmlAccountAvatar.h"

#include "app/interface/AccountNames.h"
#include "app/interface/AvatarGradient.h"

#include <QColor>
#include <QVariantMap>

namespace tovrin::interface {

namespace {

// The stops and both end points take their gradient from here, so they describe the same one.
const AvatarGradient& gradientOf(const std::string& userId)
{
    return avatarGradients()[avatarGradientIndex(userId)];
}

}

QmlAccountAvatar::QmlAccountAvatar(StateBridge& bridge, DeviceDetailCalls& calls, Tovrind::Account account,
                                   QObject* parent)
    : QObject(parent), account_(std::move(account)),
      avatar_(bridge, calls, AccountAvatarModel::offGuiThread(), [this] { Q_EMIT imageChanged(); })
{
}

void QmlAccountAvatar::show(const Tovrind::Target& target)
{
    avatar_.show(target, account_);
}

QString QmlAccountAvatar::initial() const
{
    return accountInitial(name());
}

QVariantList QmlAccountAvatar::gradientStops() const
{
    QVariantList stops;
    // QColor::fromRgb() ignores alpha, so each stop is opaque. The stops keep the gradient's own
    // order.
    for (const auto& stop : gradientOf(account_.userId).stops)
        stops.append(QVariantMap{{"color", QColor::fromRgb(stop.rgb)}, {"position", stop.location}});
    return stops;
}

QPointF QmlAccountAvatar::gradientStart() const
{
    const auto ends = avatarGradientEndpoints(gradientOf(account_.userId).angle);
    return {ends.startX, ends.startY};
}

QPointF QmlAccountAvatar::gradientEnd() const
{
    const auto ends = avatarGradientEndpoints(gradientOf(account_.userId).angle);
    return {ends.endX, ends.endY};
}

}
