/*
 * Lets QML read and edit the password form of a sign-in. The form comes from AccountSignIn and may
 * be absent, so the methods that use it first ask present(), and otherwise return an empty value
 * or do nothing. Edits are passed to the form and followed by changed(), on which QML reads the
 * values again.
 */
#include "app/interface/QmlPasswordForm.h"

#include "app/interface/AccountSignIn.h"

namespace tovrin::interface {

namespace {

using Field = PasswordFormModel::Field;

}

// Keeps a reference to signIn, which must therefore outlive this object.
QmlPasswordForm::QmlPasswordForm(AccountSignIn& signIn, QObject* parent) : QObject(parent), signIn_(signIn) {}

bool QmlPasswordForm::present() const
{
    return signIn_.form() != nullptr;
}

int QmlPasswordForm::generation() const
{
    return static_cast<int>(signIn_.formGeneration());
}

QString QmlPasswordForm::label() const
{
    return present() ? QString::fromStdString(signIn_.form()->inputs().label) : QString();
}

bool QmlPasswordForm::requiresTotp() const
{
    return present() && signIn_.form()->inputs().requiresTotp;
}

bool QmlPasswordForm::loading() const
{
    return present() && signIn_.form()->inputs().loading;
}

QString QmlPasswordForm::error() const
{
    return present() ? QString::fromStdString(signIn_.form()->inputs().error.value_or("")) : QString();
}

QString QmlPasswordForm::password() const
{
    return present() ? QString::fromStdString(signIn_.form()->password()) : QString();
}

void QmlPasswordForm::setPassword(const QString& password)
{
    // An unchanged password ends here, which keeps a two-way binding from answering its own
    // signal.
    if (!present() || password == this->password())
        return;
    signIn_.form()->setPassword(password.toStdString());
    Q_EMIT changed();
}

QString QmlPasswordForm::code() const
{
    return present() ? QString::fromStdString(signIn_.form()->code()) : QString();
}

bool QmlPasswordForm::showPassword() const
{
    return present() && signIn_.form()->showPassword();
}

QString QmlPasswordForm::focusedField() const
{
    // Without a form, or with nothing focused, the name is empty.
    switch (present() ? signIn_.form()->focusedField() : Field::none) {
    case Field::password:
        return QStringLiteral("password");
    case Field::twoFactor:
        return QStringLiteral("twoFactor");
    case Field::none:
        break;
    }
    return {};
}

void QmlPasswordForm::setFocusedField(const QString& field)
{
    if (!present() || field == focusedField())
        return;
    // A name that is neither of the two clears the focus, just as an empty one does.
    signIn_.form()->setFocusedField(field == QLatin1String("password")    ? Field::password
                                    : field == QLatin1String("twoFactor") ? Field::twoFactor
                                                                          : Field::none);
    Q_EMIT changed();
}

int QmlPasswordForm::currentBox() const
{
    // The value -1 means no current box, whether or not there is a form.
    return present() ? signIn_.form()->currentBox().value_or(-1) : -1;
}

QString QmlPasswordForm::codeChanged(const QString& raw)
{
    if (!present())
        return {};
    // The form may alter what was typed, so its version is returned for the input to take over.
    const auto cleaned = QString::fromStdString(signIn_.form()->codeChanged(raw.toStdString()));
    Q_EMIT changed();
    return cleaned;
}

void QmlPasswordForm::submit()
{
    // No changed() is emitted here; QmlDeviceDetail::refresh() emits it for this form when the
    // view model reports a change.
    if (present())
        signIn_.form()->submit();
}

void QmlPasswordForm::toggleShowPassword()
{
    if (!present())
        return;
    signIn_.form()->toggleShowPassword();
    Q_EMIT changed();
}

}
