/*
 * Stands between QML and the sign-in's current picker, and owns one avatar object per account in
 * the strip. refresh() compares the picker and strip counters with those the avatars were made for
 * and rebuilds them when either differs. Refreshes, hovers and taps all end in changedSelection(),
 * which updates the avatars before the view hears changed(). The picker is fetched anew in each
 * call, because the sign-in can replace or drop it; without one, the getters fall back to neutral
 * values.
 */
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
    const auto* picker = signIn_.picker();
    const auto strip = picker ? picker->stripGeneration() : 0;
    // Both counters are needed: another picker counts its strips from its own start, so its number
    // may equal the old picker's.
    const bool newAvatars = pickerMadeFor_ != signIn_.pickerGeneration() || stripMadeFor_ != strip;
    if (newAvatars) {
        pickerMadeFor_ = signIn_.pickerGeneration();
        stripMadeFor_ = strip;
        ++generation_;
        // Only the accounts in the strip have avatars, and so pictures asked of the device.
        const auto old = std::exchange(avatars_, {});
        if (picker)
            for (const auto& account : picker->orderedAccounts())
                avatars_.append(new AccountAvatarViewModel(bridge_, calls_, account, this));
        // The model gets the new avatars before the old ones are deleted. Its rows are plain
        // pointers, so the other order would leave the view with rows of freed objects.
        strip_.show(avatars_);
        qDeleteAll(old);
    }
    // Done on each refresh, not only for new avatars, so that a target learned later still reaches
    // those already made.
    if (const auto& target = bridge_.snapshot().answersFor(deviceId_).target)
        for (auto* avatar : avatars_)
            avatar->show(*target);
    changedSelection(newAvatars);
}

void AccountPickerViewModel::changedSelection(bool newAvatars)
{
    const auto selected = static_cast<std::size_t>(selectedIndex());
    if (newAvatars) {
        for (std::size_t position = 0; position < static_cast<std::size_t>(avatars_.size()); ++position)
            tellSelection(position);
        Q_EMIT avatarsChanged();
    } else if (selected != toldSelected_) {
        // Only two avatars can differ: when the selection goes from 2 to 4, avatar 2 is told it
        // lost it and avatar 4 that it has it.
        tellSelection(toldSelected_);
        tellSelection(selected);
    }
    toldSelected_ = selected;
    Q_EMIT changed();
}

void AccountPickerViewModel::tellSelection(std::size_t position)
{
    const auto* picker = signIn_.picker();
    // The bound also covers an empty strip, for which selectedIndex() still answers 0.
    if (picker && position < static_cast<std::size_t>(avatars_.size()))
        avatars_[static_cast<qsizetype>(position)]->setSelection(position == picker->selectedIndex(),
                                                                 picker->accessibilityHint(position));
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

QString AccountPickerViewModel::cutNotice() const
{
    return signIn_.picker() ? QString::fromStdString(signIn_.picker()->cutNotice()) : QString();
}

bool AccountPickerViewModel::offersFind() const
{
    return signIn_.picker() && signIn_.picker()->offersFind();
}

QString AccountPickerViewModel::query() const
{
    return signIn_.picker() ? QString::fromStdString(signIn_.picker()->query()) : QString();
}

void AccountPickerViewModel::setQuery(const QString& query)
{
    if (!signIn_.picker())
        return;
    signIn_.picker()->setQuery(query.toStdString());
    // A find can change the strip itself, so a full refresh is needed; changedSelection() alone
    // would keep the old avatars.
    refresh();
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
    changedSelection(false);
}

void AccountPickerViewModel::avatarTapped(int position)
{
    // The sign is checked before the cast, which would turn -1 into a huge position. While a
    // sign-in runs, a tap leaves the chosen account as it is.
    if (signIn_.picker() && position >= 0 && enabled())
        signIn_.picker()->avatarTapped(static_cast<std::size_t>(position));
    changedSelection(false);
}

}
