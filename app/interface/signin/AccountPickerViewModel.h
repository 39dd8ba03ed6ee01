#pragma once

#include "app/interface/signin/AccountStripModel.h"

#include <QAbstractItemModel>
#include <QList>
#include <QObject>
#include <QString>

namespace tovrin::interface {

class AccountPickerRules;
class AccountSignIn;
class DeviceDetailCalls;
class AccountAvatarViewModel;
class StateBridge;

// The account picker as QML sees it: the sign-in's current picker, with one avatar object per
// account in display order, made anew with the picker.
class AccountPickerViewModel : public QObject {
    Q_OBJECT
    Q_PROPERTY(int generation READ generation NOTIFY changed)
    Q_PROPERTY(QList<QObject*> avatars READ avatars NOTIFY avatarsChanged)
    // The same avatars as the strip's rows, an AccountStripModel.
    Q_PROPERTY(QAbstractItemModel* strip READ strip CONSTANT)
    Q_PROPERTY(int selectedIndex READ selectedIndex NOTIFY changed)
    Q_PROPERTY(int focusIndex READ focusIndex NOTIFY changed)
    Q_PROPERTY(QString caption READ caption NOTIFY changed)
    Q_PROPERTY(bool enabled READ enabled NOTIFY changed)
    // Why some accounts are left out of the strip, empty when none is.
    Q_PROPERTY(QString cutNotice READ cutNotice NOTIFY avatarsChanged)
    // Whether the list is too long for the strip, which then shows the accounts the query finds.
    Q_PROPERTY(bool offersFind READ offersFind NOTIFY avatarsChanged)
    Q_PROPERTY(QString query READ query WRITE setQuery NOTIFY avatarsChanged)
    Q_PROPERTY(double avatarSize READ avatarSize CONSTANT)
    Q_PROPERTY(double lensSize READ lensSize CONSTANT)
    Q_PROPERTY(double accountSpacing READ accountSpacing CONSTANT)

public:
    AccountPickerViewModel(StateBridge& bridge, DeviceDetailCalls& calls, AccountSignIn& signIn, std::string deviceId,
                           QObject* parent);

    // Follows the sign-in: new avatars with a new picker, and their pictures from the device.
    void refresh();

    // Counts the strips made: a new one is placed at once, without a glide.
    int generation() const { return static_cast<int>(generation_); }
    QList<QObject*> avatars() const;
    QAbstractItemModel* strip() { return &strip_; }
    int selectedIndex() const;
    int focusIndex() const;
    QString caption() const;
    bool enabled() const;
    QString cutNotice() const;
    bool offersFind() const;
    QString query() const;
    void setQuery(const QString& query);
    double avatarSize() const;
    double lensSize() const;
    double accountSpacing() const;

    Q_INVOKABLE double stripOffset(double width) const;
    Q_INVOKABLE double lensCenterX(double width) const;
    Q_INVOKABLE void setHovered(bool hovering, const QString& userId);
    Q_INVOKABLE void avatarTapped(int position);

signals:
    void changed();
    void avatarsChanged();

private:
    // Tells the avatars that were and are selected, each avatar of a new strip, then the view.
    void changedSelection(bool newAvatars);
    void tellSelection(std::size_t position);

    StateBridge& bridge_;
    DeviceDetailCalls& calls_;
    AccountSignIn& signIn_;
    std::string deviceId_;
    std::uint64_t generation_ = 0;
    // The sign-in's picker and its strip that the avatars were made for.
    std::uint64_t pickerMadeFor_ = 0;
    std::uint64_t stripMadeFor_ = 0;
    QList<AccountAvatarViewModel*> avatars_;
    AccountStripModel strip_;
    std::size_t toldSelected_ = 0;
};

}
