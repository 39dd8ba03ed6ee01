/*
 * Gives QML the popup's rules as read-only properties and invokable actions. The properties share
 * one change signal, so QML reads them all again after an action, whichever of them it changed.
 * The rules exist only from attach() on, and the code here copes with their absence.
 */
#pragma once

#include "app/interface/bridge/ViewModelObject.h"
#include "app/interface/list/PopupRules.h"

#include <QString>
#include <QtQmlIntegration>

#include <optional>

namespace tovrin::interface {

// PopupRules for QML, as `PopupViewModel {}` in PopupRoot.qml.
class PopupViewModel : public ViewModelObject {
    Q_OBJECT
    QML_ELEMENT
    Q_PROPERTY(QString screen READ screen NOTIFY changed)  // "list", "address" or "detail"
    Q_PROPERTY(QString selectedId READ selectedId NOTIFY changed)
    Q_PROPERTY(bool alertShown READ alertShown NOTIFY changed)
    Q_PROPERTY(QString alertTitle READ alertTitle NOTIFY changed)
    Q_PROPERTY(QString alertMessage READ alertMessage NOTIFY changed)
    Q_PROPERTY(QString focusTarget READ focusTarget NOTIFY changed)

public:
    using ViewModelObject::ViewModelObject;

    QString screen() const;
    QString selectedId() const;
    bool alertShown() const;
    QString alertTitle() const;
    QString alertMessage() const;
    // An empty string means either no focus target or no rules yet.
    QString focusTarget() const { return model_ ? QString::fromStdString(model_->focusTarget()) : QString(); }

    Q_INVOKABLE void appeared();
    Q_INVOKABLE void select(const QString& deviceId);
    Q_INVOKABLE void showAddressConnection();
    Q_INVOKABLE void selectFromAddress(const QString& deviceId);
    Q_INVOKABLE void leaveAddressConnection();
    Q_INVOKABLE void leaveDetail();
    Q_INVOKABLE void dismissAlert();

protected:
    void attach(ViewContext& context) override;
    void snapshotChanged() override;

private:
    // Runs `action` on the model, if there is one yet, and tells QML.
    template <typename Action>
    void apply(Action action)
    {
        // An action called too early is dropped, not kept for later, and no signal goes out.
        if (!model_)
            return;
        action(*model_);
        // Sent once the action has returned, so QML reads the new state, and sent even when the
        // action changed nothing.
        Q_EMIT changed();
    }

    // Optional because the bridge it is built on arrives only with attach().
    std::optional<PopupRules> model_;
};

}
