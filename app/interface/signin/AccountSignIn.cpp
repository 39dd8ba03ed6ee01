/*
 * Carries one device's sign-in from listing its accounts to sending the password, with a second
 * round when a code is asked for. Work goes out through bridge_.run() and comes back in
 * accountsLoaded() or signInEnded(), which update the state and call changed(). That brings the
 * picker and the form in line with the accounts and the selected id, then tells the page.
 * loadGeneration_ keeps the outcome of a cancelled load out, and loading_ keeps a second sign-in
 * from starting beside the first.
 */
#include "app/interface/signin/AccountSignIn.h"

#include "app/interface/detail/DeviceDetailCalls.h"
#include "core/Asio.h"
#include "core/CancellationError.h"
#include "core/IsolatedName.h"
#include "app/interface/bridge/ErrorText.h"
#include "kit/api/requests/Error.h"

#include <algorithm>

namespace tovrin::interface {

namespace {

using Accounts = std::vector<Tovrind::Account>;

// The work takes its inputs by value: its frame must not lean on the closure that made it.
asio::awaitable<void> listDeviceAccounts(std::shared_ptr<AppState> state, DeviceDetailCalls* calls,
                                         std::string deviceId, std::shared_ptr<std::optional<Accounts>> listed)
{
    // A failure here throws and ends the load before the device is asked for its accounts.
    co_await calls->ensureDeviceTrust(state, deviceId);
    auto target = calls->target(state, deviceId);
    // Nothing is thrown without a target: `listed` just stays empty, which accountsLoaded() treats
    // as a failure too.
    if (!target)
        co_return;
    *listed = co_await calls->listAccounts(std::move(*target));
}

asio::awaitable<void> signInToDevice(std::shared_ptr<AppState> state, DeviceDetailCalls* calls, std::string deviceId,
                                     Tovrind::Account account, std::string password, std::optional<std::string> code)
{
    co_await calls->signIn(std::move(state), std::move(deviceId), std::move(account), std::move(password),
                           std::move(code));
}

// Rethrowing is how the type behind an exception_ptr is found. `failure` must not be null;
// signInEnded() rules that out first.
bool asksForTwoFactorCode(std::exception_ptr failure)
{
    try {
        std::rethrow_exception(failure);
    } catch (const Tovrind::Error& error) {
        return error.requiresTwoFactorAuthentication();
    } catch (...) {
        return false;
    }
}

bool lists(const Accounts& accounts, const std::string& userId)
{
    return std::any_of(accounts.begin(), accounts.end(), [&](const auto& a) { return a.userId == userId; });
}

}

AccountSignIn::AccountSignIn(StateBridge& bridge, DeviceDetailCalls& calls, std::string deviceId, Events events)
    : bridge_(bridge), calls_(calls), deviceId_(std::move(deviceId)), events_(std::move(events))
{
}

AccountSignIn::~AccountSignIn()
{
    load_.cancel();
}

void AccountSignIn::loadAccounts()
{
    if (loadingAccounts_)
        return;
    loadingAccounts_ = true;
    accountError_.reset();
    const auto generation = ++loadGeneration_;
    // Shared by the work, which fills it, and the completion, which reads it, so it lives as long
    // as either closure does.
    auto listed = std::make_shared<std::optional<Accounts>>();
    load_ = bridge_.run(
        &receiver_,
        [calls = &calls_, deviceId = deviceId_, listed](std::shared_ptr<AppState> state) {
            return listDeviceAccounts(std::move(state), calls, deviceId, listed);
        },
        [this, generation, listed](std::exception_ptr failure) {
            // If load 1 is cancelled, the counter goes to 2, so a late outcome still carrying 1 is
            // dropped, even when a newer load is running.
            if (generation == loadGeneration_)
                accountsLoaded(failure, *listed);
        });
    changed();
}

void AccountSignIn::cancelLoad()
{
    load_.cancel();
    ++loadGeneration_;
    // A load cut off fails like any other, so that the section offers "Try again", not nothing.
    if (loadingAccounts_)
        accountsLoaded(std::make_exception_ptr(CancellationError()), std::nullopt);
}

// A failure or an empty list sets only the error and leaves the earlier accounts and selection in
// place. A new list selects afresh, so a code step or error from the previous selection is
// cleared.
void AccountSignIn::accountsLoaded(std::exception_ptr failure, const std::optional<Accounts>& listed)
{
    loadingAccounts_ = false;
    if (failure || !listed) {
        accountError_ = "Couldn\u2019t load accounts.";
    } else if (listed->empty()) {
        accountError_ = "No accounts are available on this Tovrin.";
    } else {
        accounts_ = *listed;
        selectedUserId_ = preselection(accounts_);
        requires2fa_ = false;
        error_.reset();
    }
    changed();
}

// `listed` must not be empty, since the last resort is its first entry. With a last account "7"
// and a list of "3" and "0", the answer is "0".
std::string AccountSignIn::preselection(const Accounts& listed) const
{
    const auto& last = bridge_.snapshot().answersFor(deviceId_).lastAccountId;
    if (last && lists(listed, *last))
        return *last;
    if (lists(listed, "0"))
        return "0";
    return listed.front().userId;
}

// Points into accounts_, so it holds only until the next load replaces the list.
const Tovrind::Account* AccountSignIn::selectedAccount() const
{
    const auto found = std::find_if(accounts_.begin(), accounts_.end(),
                                    [&](const auto& account) { return account.userId == selectedUserId_; });
    return found == accounts_.end() ? nullptr : &*found;
}

AccountSignIn::Section AccountSignIn::section() const
{
    // Progress shows only while there is nothing else to show: a reload over listed accounts keeps
    // the form on screen.
    if (loadingAccounts_ && accounts_.empty())
        return Section::progress;
    if (accountError_)
        return Section::error;
    if (!selectedAccount())
        return Section::nothing;
    return Section::form;
}

std::string AccountSignIn::prompt() const
{
    if (requires2fa_)
        return "Enter the code from your authenticator app";
    const auto* selected = selectedAccount();
    if (accounts_.size() < 2 || !selected)
        return label_;
    return "Enter the password for " + isolatedName(selected->name) + ":";
}

void AccountSignIn::setLabel(std::string label)
{
    label_ = std::move(label);
    if (form_)
        form_->setInputs(formInputs());
}

bool AccountSignIn::showsPicker() const
{
    return accounts_.size() > 1 && bridge_.snapshot().answersFor(deviceId_).target.has_value();
}

// The ids are unchanged here, so changed() keeps the picker this call may come from; a different
// account does get a new form.
void AccountSignIn::selectAccount(const Tovrind::Account& account)
{
    selectedUserId_ = account.userId;
    requires2fa_ = false;
    error_.reset();
    changed();
}

void AccountSignIn::submitPassword(std::string password, std::optional<std::string> code)
{
    const auto* account = selectedAccount();
    if (loading_ || !account)
        return;
    // Set before the work is posted, so that the form's second look at a pasted code, which comes
    // before the state answers, finds the sign-in running.
    loading_ = true;
    error_.reset();
    // The account is copied into the work, because a reload may replace accounts_ while the
    // sign-in runs.
    signIn_ = bridge_.run(
        &receiver_,
        [calls = &calls_, deviceId = deviceId_, account = *account, password = std::move(password),
         code = std::move(code)](std::shared_ptr<AppState> state) {
            return signInToDevice(std::move(state), calls, deviceId, account, password, code);
        },
        [this](std::exception_ptr failure) { signInEnded(failure); });
    changed();
}

void AccountSignIn::cancelSignIn()
{
    signIn_.cancel();
    // Tells the page only if a sign-in was running. requires2fa_ is kept, so a cancelled code
    // entry stays at the code step.
    if (std::exchange(loading_, false))
        changed();
}

void AccountSignIn::signInEnded(std::exception_ptr failure)
{
    signIn_ = {};
    loading_ = false;
    if (!failure) {
        requires2fa_ = false;
        // Signed in, nothing needs the password any more, whatever the page shows next.
        if (form_)
            form_->clearPassword();
        events_.signedIn();
    } else if (asksForTwoFactorCode(failure)) {
        // The selected id stays the same, so changed() keeps the form and the password in it,
        // ready to be sent again with the code.
        requires2fa_ = true;
    } else if (!isCancellation(failure)) {
        // A cancellation ends without an error text.
        error_ = localizedDescription(failure);
    }
    changed();
}

PasswordFormRules::Inputs AccountSignIn::formInputs() const
{
    return {.label = prompt(), .requiresTotp = requires2fa_, .loading = loading_, .error = error_};
}

void AccountSignIn::changed()
{
    std::vector<std::string> ids;
    for (const auto& account : accounts_)
        ids.push_back(account.userId);
    // The ids themselves, not a text joined from them: ["a:b", "c"] is another list than ["a", "b:c"].
    if (ids != pickerIds_) {
        pickerIds_ = std::move(ids);
        picker_.reset();
        if (accounts_.size() > 1)
            picker_.emplace(accounts_, selectedUserId_, [this](const auto& account) { selectAccount(account); });
        // Counted even when the picker was only dropped, as when two accounts become one, so that
        // the view lets go of its avatars.
        ++pickerGeneration_;
    }
    syncForm();
    events_.changed();
}

void AccountSignIn::setFormShown(bool shown)
{
    // Goes on only when a shown form is being hidden; the exchange records the new value in every
    // case.
    if (!std::exchange(formShown_, shown) || shown || !form_)
        return;
    form_.reset();
    // The code is sent with the password typed before it: without that password, the next form
    // asks for the password again.
    requires2fa_ = false;
    syncForm();
}

void AccountSignIn::syncForm()
{
    // Without a selected account there is no form, and another account gets a new one. For the
    // same account only the inputs change, which keeps the typed text.
    if (!selectedAccount()) {
        form_.reset();
        formUserId_.clear();
    } else if (!form_ || formUserId_ != selectedUserId_) {
        formUserId_ = selectedUserId_;
        // Both callbacks can lead back here through changed() while the form is still calling
        // them. The account is the same then, so the last branch runs and the form is not
        // destroyed under its own call.
        form_.emplace(formInputs(), PasswordFormRules::Actions{
                                        .onCodeEntry =
                                            [this] {
                                                error_.reset();
                                                changed();
                                            },
                                        .onSubmit =
                                            [this](const std::string& password, std::optional<std::string> code) {
                                                submitPassword(password, std::move(code));
                                            },
                                    });
        ++formGeneration_;
    } else {
        form_->setInputs(formInputs());
    }
}

}
