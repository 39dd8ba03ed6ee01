#pragma once

#include "app/interface/bridge/StateBridge.h"
#include "app/state/AppState.h"

#include <QString>

#include <cstdint>
#include <exception>
#include <functional>
#include <optional>
#include <string>
#include <variant>

class QObject;

namespace tovrin::interface {

// The connect-by-address screen: what the field holds, the attempt under way and its answer.
// A new one is made each time the screen opens; destroying it cancels the attempt.
class AddressConnectionRules {
public:
    // What an attempt came back with: the state's outcome, or what it threw.
    using Answer = std::variant<AppState::AddressOutcome, std::exception_ptr>;

    struct Actions {
        std::function<void(const std::string& deviceId)> select;  // open the device's page
        std::function<void()> back;  // return to the list
        std::function<void()> changed;  // any of the values below changed
    };

    AddressConnectionRules(StateBridge& bridge, QObject& receiver, Actions actions);
    ~AddressConnectionRules();
    AddressConnectionRules(const AddressConnectionRules&) = delete;
    AddressConnectionRules& operator=(const AddressConnectionRules&) = delete;

    const QString& address() const { return address_; }
    const std::optional<std::string>& error() const { return error_; }
    const std::optional<std::string>& updateRequiredHost() const { return updateRequiredHost_; }
    bool isConnecting() const { return isConnecting_; }
    // The control that has the focus: the field, but the busy Connect button while an attempt
    // runs, and "Open Tovrin" when the device must be updated first.
    std::string focusTarget() const;
    bool canConnect() const;

    // The field's text, however it changed; it never clears a message.
    void setAddress(const QString& address);
    // The user typed: the message and the update panel go.
    void edited();
    // Sends the trimmed text to the state, unless an attempt runs or there is nothing to send.
    void connect();
    // The answer of the attempt under way; a stale attempt's answer changes nothing.
    void answered(std::uint64_t attempt, Answer answer);
    std::uint64_t attempt() const { return attempt_; }
    // "All devices": stops the attempt, then returns to the list.
    void back();

private:
    void cancelAttempt();
    void notify();

    StateBridge& bridge_;
    QObject& receiver_;
    Actions actions_;
    QString address_;
    std::optional<std::string> error_;
    std::optional<std::string> updateRequiredHost_;
    bool isConnecting_ = false;
    std::uint64_t attempt_ = 0;
    WorkHandle connection_;
};

}
