#pragma once

#include "app/interface/bridge/StateBridge.h"
#include "app/interface/signin/AccountPickerRules.h"
#include "app/interface/signin/PasswordFormRules.h"
#include "kit/api/records/Account.h"

#include <QObject>

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <vector>

namespace tovrin::interface {

class DeviceDetailCalls;

// The device page's sign-in: its accounts, loaded once the device's authority is pinned, the
// chosen account, the password form and the sign-in it sends, with its two-factor step.
class AccountSignIn {
public:
    enum class Section { progress, error, nothing, form };

    struct Events {
        std::function<void()> changed;
        std::function<void()> signedIn;
    };

    AccountSignIn(StateBridge& bridge, DeviceDetailCalls& calls, std::string deviceId, Events events);
    // Stops the account load; a running sign-in goes on without this page.
    ~AccountSignIn();
    AccountSignIn(const AccountSignIn&) = delete;
    AccountSignIn& operator=(const AccountSignIn&) = delete;

    // Lists the device's accounts unless a load runs already. The accounts shown stay meanwhile.
    void loadAccounts();
    // Stops the running load, which ends as a failed one: what it would have answered is dropped.
    void cancelLoad();
    void retryAccounts() { loadAccounts(); }

    const std::vector<Tovrind::Account>& accounts() const { return accounts_; }
    const std::string& selectedUserId() const { return selectedUserId_; }
    const Tovrind::Account* selectedAccount() const;
    bool loadingAccounts() const { return loadingAccounts_; }
    const std::optional<std::string>& accountError() const { return accountError_; }
    bool requires2fa() const { return requires2fa_; }
    bool loading() const { return loading_; }
    const std::optional<std::string>& error() const { return error_; }

    // What the section shows, and the caption of its form; `label` is the page's own prompt.
    Section section() const;
    std::string prompt() const;
    void setLabel(std::string label);
    // The picker stands over the form for two or more accounts of a device with a known host.
    bool showsPicker() const;
    bool pickerEnabled() const { return !loading_; }
    // Made anew when the account ids change; none until two accounts are listed.
    AccountPickerRules* picker() { return picker_ ? &*picker_ : nullptr; }
    // Made anew when another account is chosen, and after the form left the screen, so that its
    // fields start empty.
    PasswordFormRules* form() { return form_ ? &*form_ : nullptr; }
    // Whether the page shows the form. Once it goes (signed in, an expiry, the device offline),
    // the password typed into it goes too; a failed sign-in keeps the form on screen, and its text.
    void setFormShown(bool shown);
    // Counts the forms and pickers made, so that a view knows to start afresh.
    std::uint64_t pickerGeneration() const { return pickerGeneration_; }
    std::uint64_t formGeneration() const { return formGeneration_; }

    void selectAccount(const Tovrind::Account& account);
    void submitPassword(std::string password, std::optional<std::string> code);
    // Stops the sign-in this page started; nothing it answers is shown.
    void cancelSignIn();

private:
    void accountsLoaded(std::exception_ptr failure, const std::optional<std::vector<Tovrind::Account>>& listed);
    void signInEnded(std::exception_ptr failure);
    std::string preselection(const std::vector<Tovrind::Account>& listed) const;
    PasswordFormRules::Inputs formInputs() const;
    // The form for the chosen account, made when it has none.
    void syncForm();
    // Brings the picker and the form in line with the state, then tells the page.
    void changed();

    StateBridge& bridge_;
    DeviceDetailCalls& calls_;
    std::string deviceId_;
    Events events_;
    // Receives the work's outcome; the bridge drops it once this page is gone.
    QObject receiver_;

    std::vector<Tovrind::Account> accounts_;
    std::string selectedUserId_;
    bool loadingAccounts_ = false;
    std::optional<std::string> accountError_;
    bool requires2fa_ = false;
    bool loading_ = false;
    std::optional<std::string> error_;
    std::string label_;

    WorkHandle load_;
    std::uint64_t loadGeneration_ = 0;
    WorkHandle signIn_;

    std::optional<AccountPickerRules> picker_;
    std::vector<std::string> pickerIds_;
    std::uint64_t pickerGeneration_ = 0;
    std::optional<PasswordFormRules> form_;
    std::string formUserId_;
    bool formShown_ = false;
    std::uint64_t formGeneration_ = 0;
};

}
