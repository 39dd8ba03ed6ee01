/*
 * Gives QML the rules' two flags and three actions by plain forwarding, holding no state of its
 * own. Both properties share one signal, so QML reads both again when either moves.
 */
#pragma once

#include "app/interface/access/BrowserSettingsRules.h"

#include <QObject>

namespace tovrin::interface {

// The browser settings page of one device for QML.
class BrowserSettingsViewModel : public QObject {
    Q_OBJECT
    Q_PROPERTY(bool usesHTTPS READ usesHTTPS NOTIFY changed)
    Q_PROPERTY(bool confirmingHTTPS READ confirmingHTTPS NOTIFY changed)

public:
    BrowserSettingsViewModel(StateBridge& bridge, std::string deviceId);

    void update(const StateSnapshot& snapshot) { model_.update(snapshot); }

    bool usesHTTPS() const { return model_.usesHTTPS(); }
    bool confirmingHTTPS() const { return model_.isConfirmingHTTPS(); }

    Q_INVOKABLE void setHTTPSPreference(bool value) { model_.setHTTPSPreference(value); }
    Q_INVOKABLE void confirmHTTPS() { model_.confirmHTTPS(); }
    Q_INVOKABLE void dismissConfirmation() { model_.dismissConfirmation(); }

signals:
    void changed();

private:
    // Held by value because its callback captures this object: the two must end together.
    BrowserSettingsRules model_;
};

}
