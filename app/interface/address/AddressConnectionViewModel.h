/*
 * Declares the QML face of the address screen's rules. Getters compute their value from the rules
 * object at each read, so no copy kept here can go stale. The properties share one notify signal,
 * so a single `changed` makes QML read them all again. Requests go in through the invokable
 * methods, and results leave as signals.
 */
#pragma once

#include "app/interface/address/AddressConnectionRules.h"
#include "app/interface/bridge/ViewModelObject.h"

#include <QString>
#include <QtQmlIntegration>

#include <optional>

namespace tovrin::interface {

// AddressConnectionRules for QML, made anew with each opening of the screen in
// AddressConnectionScreen.qml.
class AddressConnectionViewModel : public ViewModelObject {
    Q_OBJECT
    QML_ELEMENT
    Q_PROPERTY(QString address READ address WRITE setAddress NOTIFY changed)
    Q_PROPERTY(QString error READ error NOTIFY changed)  // empty: none
    Q_PROPERTY(QString updateRequiredHost READ updateRequiredHost NOTIFY changed)  // empty: none
    Q_PROPERTY(bool connecting READ connecting NOTIFY changed)
    Q_PROPERTY(bool canConnect READ canConnect NOTIFY changed)
    Q_PROPERTY(QString focusTarget READ focusTarget NOTIFY changed)

public:
    using ViewModelObject::ViewModelObject;

    QString address() const { return model_ ? model_->address() : QString(); }
    void setAddress(const QString& address);
    QString error() const;
    QString updateRequiredHost() const;
    // False both while idle and before `attach`, so QML needs no separate check for a missing
    // model.
    bool connecting() const { return model_ && model_->isConnecting(); }
    bool canConnect() const { return model_ && model_->canConnect(); }
    QString focusTarget() const { return model_ ? QString::fromStdString(model_->focusTarget()) : QString(); }

    Q_INVOKABLE void edited();
    Q_INVOKABLE void connect();
    Q_INVOKABLE void back();
    Q_INVOKABLE void openUpdatePage();

    // The answer of the attempt under way, as the state gave it.
    void answered(AddressConnectionRules::Answer answer);

signals:
    void selected(const QString& deviceId);
    void left();

protected:
    void attach(ViewContext& context) override;
    // A new snapshot signals nothing by itself here: QML hears of changes only when the rules call
    // back.
    void snapshotChanged() override {}

private:
    // Empty until `attach`, which is why each access tests it first.
    std::optional<AddressConnectionRules> model_;
};

}
