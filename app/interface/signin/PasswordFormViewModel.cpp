/*
 * Translates between QML and the form that the sign-in currently holds, converting strings on the
 * way. It caches nothing: the form is looked up again on each call, and without one the form's
 * properties read as empty, false or -1 and edits do nothing. The properties share the one signal
 * changed(), so emitting it after an edit makes bindings read them all again.
 */
#include "app/interface/signin/PasswordFormViewModel.h"

#include "app/interface/signin/AccountSignIn.h"

namespace tovrin::interface {

namespace {

using Field = PasswordFormRules::Field;

}

PasswordFormViewModel::PasswordFormViewModel(AccountSignIn& signIn, QObject* parent) : QObject(parent), signIn_(signIn) {}

bool PasswordFormViewModel::present() const
{
    return signIn_.form() != nullptr;
}

// Asked of the sign-in itself, so it has a value even while no form is present.
int PasswordFormViewModel::generation() const
{
    return static_cast<int>(signIn_.formGeneration());
}

QString PasswordFormViewModel::label() const
{
    return present() ? QString::fromStdString(signIn_.form()->inputs().label) : QString();
}

bool PasswordFormViewModel::requiresTotp() const
{
    return present() && signIn_.form()->inputs().requiresTotp;
}

bool PasswordFormViewModel::loading() const
{
    return present() && signIn_.form()->inputs().loading;
}

QString PasswordFormViewModel::error() const
{
    // QML sees an absent error and an empty error text alike, as an empty string.
    return present() ? QString::fromStdString(signIn_.form()->inputs().error.value_or("")) : QString();
}

bool PasswordFormViewModel::editable() const
{
    return present() && signIn_.form()->editable();
}

QString PasswordFormViewModel::password() const
{
    return present() ? QString::fromStdString(signIn_.form()->password()) : QString();
}

void PasswordFormViewModel::setPassword(const QString& password)
{
    // Writing back the value just read ends here, so a two-way binding does not keep emitting
    // changed().
    if (!present() || password == this->password())
        return;
    signIn_.form()->setPassword(password.toStdString());
    // Emitted even when the form refused the text during a sign-in, which makes bindings read the
    // kept password again.
    Q_EMIT changed();
}

QString PasswordFormViewModel::code() const
{
    return present() ? QString::fromStdString(signIn_.form()->code()) : QString();
}

bool PasswordFormViewModel::showPassword() const
{
    return present() && signIn_.form()->showPassword();
}

QString PasswordFormViewModel::focusedField() const
{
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

void PasswordFormViewModel::setFocusedField(const QString& field)
{
    if (!present() || field == focusedField())
        return;
    // A name other than these two, the empty string included, leaves neither field focused.
    signIn_.form()->setFocusedField(field == QLatin1String("password")    ? Field::password
                                    : field == QLatin1String("twoFactor") ? Field::twoFactor
                                                                          : Field::none);
    Q_EMIT changed();
}

int PasswordFormViewModel::currentBox() const
{
    return present() ? signIn_.form()->currentBox().value_or(-1) : -1;
}

QString PasswordFormViewModel::codeChanged(const QString& raw)
{
    if (!present())
        return {};
    // The sixth digit submits inside this call, so changed() follows whatever that submit altered
    // in the form.
    const auto cleaned = QString::fromStdString(signIn_.form()->codeChanged(raw.toStdString()));
    Q_EMIT changed();
    return cleaned;
}

void PasswordFormViewModel::submit()
{
    // No changed() here: the form's submit() alters none of its own fields and only calls
    // onSubmit.
    if (present())
        signIn_.form()->submit();
}

void PasswordFormViewModel::toggleShowPassword()
{
    if (!present())
        return;
    signIn_.form()->toggleShowPassword();
    Q_EMIT changed();
}

}
