#pragma once

#include "app/interface/bridge/StateBridge.h"

#include <functional>
#include <memory>
#include <string>

class QObject;

namespace tovrin::interface {

// The browser settings page of one device: "Always Use HTTPS Locally", which turns off at once
// and on only after the user confirmed a warning. The switch shows the stored value, so it moves
// only once the state saved the change.
class BrowserSettingsRules {
public:
    // `changed` is called whenever usesHTTPS() or isConfirmingHTTPS() changed.
    BrowserSettingsRules(StateBridge& bridge, std::string deviceId, std::function<void()> changed);
    ~BrowserSettingsRules();
    BrowserSettingsRules(const BrowserSettingsRules&) = delete;
    BrowserSettingsRules& operator=(const BrowserSettingsRules&) = delete;

    void update(const StateSnapshot& snapshot);

    bool usesHTTPS() const { return usesHTTPS_; }
    bool isConfirmingHTTPS() const { return confirmingHTTPS_; }

    // The switch: off is stored at once, on asks for confirmation first.
    void setHTTPSPreference(bool value);
    // The warning's confirming button.
    void confirmHTTPS();
    // The warning went away without confirmation.
    void dismissConfirmation();

private:
    void store(bool value);
    void setConfirming(bool confirming);

    StateBridge& bridge_;
    std::string deviceId_;
    std::function<void()> changed_;
    std::unique_ptr<QObject> receiver_;  // the work's receiver: its completions end with the model
    bool usesHTTPS_ = false;
    bool confirmingHTTPS_ = false;
};

}
