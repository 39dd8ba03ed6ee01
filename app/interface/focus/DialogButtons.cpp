/*
 * Reads the role declared on each item of a dialog's button row, has the rules turn the roles into
 * actions, then connects each click to the dialog and names the default button for the panel's
 * focus. Both pointers must be set and the row filled before the wiring runs, and it should run
 * once for a row, because each run adds its connections again.
 */
#include "app/interface/focus/DialogButtons.h"

#include "app/interface/focus/DialogButtonRules.h"
#include "app/interface/focus/KeyboardFocus.h"
#include "app/interface/focus/PanelFocusRules.h"

#include <QMetaEnum>
#include <QMetaProperty>
#include <QQmlEngine>
#include <QQuickItem>

namespace tovrin::interface {

namespace {

// The role declared on `button` through DialogButtonBox's attached object, which Qt makes a child
// of the button; none declared: one that accepts.
DialogButtonRole declaredRole(const QQuickItem& button)
{
    for (const QObject* attached : button.findChildren<QObject*>(QString(), Qt::FindDirectChildrenOnly)) {
        const int index = attached->metaObject()->indexOfProperty("buttonRole");
        if (index < 0)
            continue;
        const QMetaProperty property = attached->metaObject()->property(index);
        const int role = property.read(attached).toInt();
        const QMetaEnum roles = property.enumerator();
        // The roles are compared by key name through the property's own meta-enum, so this code
        // needs no header that declares the enum.
        if (role == roles.keyToValue("RejectRole"))
            return DialogButtonRole::reject;
        return role == roles.keyToValue("AcceptRole") ? DialogButtonRole::accept : DialogButtonRole::other;
    }
    return DialogButtonRole::other;
}

}

DialogButtons::DialogButtons(QObject* parent) : QObject(parent) {}

void DialogButtons::wire()
{
    if (!dialog_ || !row_)
        return;
    const auto buttons = row_->childItems();
    std::vector<DialogButtonRole> roles;
    for (const auto* button : buttons)
        roles.push_back(declaredRole(*button));
    // One role was pushed for each child, so an action's index is also its button's index.
    const auto actions = dialogButtonActions(roles);
    for (std::size_t index = 0; index < actions.size(); ++index) {
        auto* button = buttons[qsizetype(index)];
        // `clicked()`, `accept()` and `reject()` are looked up by name at run time, since the
        // static types here declare none of them.
        connect(button, SIGNAL(clicked()), dialog_, actions[index].accepts ? SLOT(accept()) : SLOT(reject()));
        if (actions[index].isDefault)
            qobject_cast<KeyboardFocusAttached*>(qmlAttachedPropertiesObject<KeyboardFocus>(button))
                ->setName(QString::fromLatin1(PanelFocusRules::sheetDefault));
    }
}

}
