/*
 * Shows the accounts of a sign-in as a strip of avatars with a lens. The picker model comes from
 * AccountSignIn and may be absent, so each access checks for it and otherwise falls back to a
 * neutral value. refresh() brings the avatar objects in line with the model, while hovering and
 * tapping are passed on to it.
 */
#include "app/interface/QmlAccountPicker.h"

#include "app/interface/AccountSignIn.h"
#include "app/interface/QmlAccountAvatar.h"

namespace tovrin::interface {

QmlAccountPicker::QmlAccountPicker(StateBridge& bridge, DeviceDetailCalls& calls, AccountSignIn& signIn,
                                   std::string deviceId, QObject* parent)
    : QObject(parent), bridge_(bridge), calls_(calls), signIn_(signIn), deviceId_(std::move(deviceId))
{
}

void QmlAccountPicker::refresh()
{
    // The avatars are rebuilt only for a new picker generation; otherwise the same objects stay in
    // use.
    if (generation_ != signIn_.pickerGeneration()) {
        generation_ = signIn_.pickerGeneration();
        // The list is emptied before the avatars are deleted, so avatars_ holds no pointer to a
        // deleted one.
        qDeleteAll(std::exchange(avatars_, {}));
        if (auto* picker = signIn_.picker())
            for (const auto& account : picker->orderedAccounts())
                avatars_.append(new QmlAccountAvatar(bridge_, calls_, account, this));
    }
    // The target may become known after the avatars are made, so it is handed to them on each
    // refresh.
    if (const auto& target = bridge_.snapshot().answersFor(deviceId_).target)
        for (auto* avatar : avatars_)
            avatar->show(*target);
    Q_EMIT changed();
}

QList<QObject*> QmlAccountPicker::avatars() const
{
    // The avatars remain children of this picker, and the pointers are good only until refresh()
    // sees a new generation.
    return {avatars_.begin(), avatars_.end()};
}

int QmlAccountPicker::selectedIndex() const
{
    return signIn_.picker() ? static_cast<int>(signIn_.picker()->selectedIndex()) : 0;
}

int QmlAccountPicker::focusIndex() const
{
    return signIn_.picker() ? static_cast<int>(signIn_.picker()->focusIndex()) : 0;
}

QString QmlAccountPicker::caption() const
{
    return signIn_.picker() ? QString::fromStdString(signIn_.picker()->caption()) : QString();
}

bool QmlAccountPicker::enabled() const
{
    return signIn_.pickerEnabled();
}

double QmlAccountPicker::avatarSize() const
{
    return AccountPickerModel::avatarSize;
}

double QmlAccountPicker::lensSize() const
{
    return AccountPickerModel::lensSize;
}

double QmlAccountPicker::accountSpacing() const
{
    return AccountPickerModel::accountSpacing;
}

double QmlAccountPicker::stripOffset(double width) const
{
    return signIn_.picker() ? signIn_.picker()->stripOffset(width) : 0;
}

double QmlAccountPicker::lensCenterX(double width) const
{
    // Without a model the lens stands in the middle: a width of 300 gives 150.
    return signIn_.picker() ? signIn_.picker()->lensCenterX(width) : width / 2;
}

void QmlAccountPicker::setHovered(bool hovering, const QString& userId)
{
    if (!signIn_.picker())
        return;
    signIn_.picker()->setHovered(hovering, userId.toStdString());
    Q_EMIT changed();
}

void QmlAccountPicker::avatarTapped(int position)
{
    // A negative position must be turned away before the cast, which would make -1 a huge
    // std::size_t.
    if (signIn_.picker() && position >= 0 && enabled())
        signIn_.picker()->avatarTapped(static_cast<std::size_t>(position));
    Q_EMIT changed();
}

QString QmlAccountPicker::accessibilityValue(int position) const
{
    return signIn_.picker() && position >= 0
               ? QString::fromStdString(signIn_.picker()->accessibilityValue(static_cast<std::size_t>(position)))
               : QString();
}

QString QmlAccountPicker::accessibilityHint(int position) const
{
    return signIn_.picker() && position >= 0
               ? QString::fromStdString(signIn_.picker()->accessibilityHint(static_cast<std::size_t>(position)))
               : QString();
}

}
