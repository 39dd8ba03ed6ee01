#pragma once

#include <QObject>
#include <QString>

namespace tovrin::interface {

class AccountSignIn;

// The password form as QML sees it: the sign-in's current form, which starts afresh whenever
// another account is chosen.
class PasswordFormViewModel : public QObject {
    Q_OBJECT
    Q_PROPERTY(bool present READ present NOTIFY changed)
    Q_PROPERTY(int generation READ generation NOTIFY changed)
    Q_PROPERTY(QString label READ label NOTIFY changed)
    Q_PROPERTY(bool requiresTotp READ requiresTotp NOTIFY changed)
    Q_PROPERTY(bool loading READ loading NOTIFY changed)
    Q_PROPERTY(QString error READ error NOTIFY changed)
    Q_PROPERTY(bool editable READ editable NOTIFY changed)
    Q_PROPERTY(QString password READ password WRITE setPassword NOTIFY changed)
    Q_PROPERTY(QString code READ code NOTIFY changed)
    Q_PROPERTY(bool showPassword READ showPassword NOTIFY changed)
    // "password", "twoFactor" or "" for none.
    Q_PROPERTY(QString focusedField READ focusedField WRITE setFocusedField NOTIFY changed)
    // The highlighted box, -1 for none.
    Q_PROPERTY(int currentBox READ currentBox NOTIFY changed)

public:
    PasswordFormViewModel(AccountSignIn& signIn, QObject* parent);

    bool present() const;
    int generation() const;
    QString label() const;
    bool requiresTotp() const;
    bool loading() const;
    QString error() const;
    bool editable() const;
    QString password() const;
    void setPassword(const QString& password);
    QString code() const;
    bool showPassword() const;
    QString focusedField() const;
    void setFocusedField(const QString& field);
    int currentBox() const;

    // The cleaned code, for the field to take when it differs from its text.
    Q_INVOKABLE QString codeChanged(const QString& raw);
    Q_INVOKABLE void submit();
    Q_INVOKABLE void toggleShowPassword();

signals:
    void changed();

private:
    AccountSignIn& signIn_;
};

}
