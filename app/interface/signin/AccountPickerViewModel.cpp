#include "app/interface/signin/AccountPickerViewModel.h"

#include "app/interface/signin/AccountAvatarViewModel.h"
#include "app/interface/signin/AccountSignIn.h"

namespace tovrin::interface {

AccountPickerViewModel::AccountPickerViewModel(StateBridge& bridge, DeviceDetailCalls& calls, AccountSignIn& signIn,
                                               std::string deviceId, QObject* parent)
    : QObject(parent), bridge_(bridge), calls_(calls), signIn_(signIn), deviceId_(std::move(deviceId))
{
}

void AccountPickerViewModel::refresh()
{
    if (generation_ != signIn_.pickerGeneration()) {
        generation_ = signIn_.pickerGeneration();
        qDeleteAll(std::exchange(avatars_, {}));
        if (auto* picker = signIn_.picker())
            for (const auto& account : picker->orderedAccounts())
                avatars_.append(new AccountAvatarViewModel(bridge_, calls_, account, this));
    }
    if (const auto& target = bridge_.snapshot().answersFor(deviceId_).target)
        for (auto* avatar : avatars_)
            avatar->show(*target);
    Q_EMIT changed();
}

QList<QObject*> AccountPickerViewModel::avatars() const
{
    return {avatars_.begin(), avatars_.end()};
}

int AccountPickerViewModel::selectedIndex() const
{
    return signIn_.picker() ? static_cast<int>(signIn_.picker()->selectedIndex()) : 0;
}

int AccountPickerViewModel::focusIndex() const
{
    return signIn_.picker() ? static_cast<int>(signIn_.picker()->focusIndex()) : 0;
}

QString AccountPickerViewModel::caption() const
{
    return signIn_.picker() ? QString::fromStdString(signIn_.picker()->caption()) : QString();
}

bool AccountPickerViewModel::enabled() const
{
    return signIn_.pickerEnabled();
}

double AccountPickerViewModel::avatarSize() const
{
    return AccountPickerRules::avatarSize;
}

double AccountPickerViewModel::lensSize() const
{
    return AccountPickerRules::lensSize;
}

double AccountPickerViewModel::accountSpacing() const
{
    return AccountPickerRules::accountSpacing;
}

double AccountPickerViewModel::stripOffset(double width) const
{
    return signIn_.picker() ? signIn_.picker()->stripOffset(width) : 0;
}

double AccountPickerViewModel::lensCenterX(double width) const
{
    return signIn_.picker() ? signIn_.picker()->lensCenterX(width) : width / 2;
}

void AccountPickerViewModel::setHovered(bool hovering, const QString& userId)
{
    if (!signIn_.picker())
        return;
    signIn_.picker()->setHovered(hovering, userId.toStdString());
    Q_EMIT changed();
}

void AccountPickerViewModel::avatarTapped(int position)
{
    if (signIn_.picker() && position >= 0 && enabled())
        signIn_.picker()->avatarTapped(static_cast<std::size_t>(position));
    Q_EMIT changed();
}

QStringList AccountPickerViewModel::accessibilityValues() const
{
    return perAvatar(&AccountPickerRules::accessibilityValue);
}

QStringList AccountPickerViewModel::accessibilityHints() const
{
    return perAvatar(&AccountPickerRules::accessibilityHint);
}

QStringList AccountPickerViewModel::perAvatar(std::string (AccountPickerRules::*text)(std::size_t) const) const
{
    QStringList texts;
    for (qsizetype position = 0; signIn_.picker() && position < avatars_.size(); ++position)
        texts.append(QString::fromStdString((signIn_.picker()->*text)(static_cast<std::size_t>(position))));
    return texts;
}

}
