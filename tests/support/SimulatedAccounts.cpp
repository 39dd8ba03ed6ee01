/*
 * Plays the account side of a simulated device: it answers the login procedures and decides which
 * bearer tokens are good. A login creates a device token, and access tokens are issued against it;
 * a request is accepted by following its access token to the device token and on to a login that
 * is not revoked. The handlers run on the device's thread while tests call the public methods from
 * their own, so both go through one State and its mutex. Procedures added by tests get the same
 * token check before their handler runs.
 */
#include "tests/support/SimulatedAccounts.h"

#include "core/Clock.h"
#include "core/Json.h"

#include <algorithm>

namespace tovrin::testing {

// Held by shared_ptr and captured by each handler, so it lives as long as a handler registered on
// the device, even if the SimulatedAccounts object goes first.
struct SimulatedAccounts::State {
    struct Login {
        std::string accountId;
        bool revoked = false;
    };
    struct Access {
        std::string deviceToken;
        std::int64_t expiresAt;
    };

    // The caller holds the mutex.
    std::optional<std::string> deviceTokenOf(const std::string& accessToken) const
    {
        auto access = accessTokens.find(accessToken);
        // A token is already refused in the millisecond it expires: with expiresAt 1000 it passes
        // at 999 and fails at 1000.
        if (access == accessTokens.end() || access->second.expiresAt <= Clock::current().millisecondsSince1970())
            return std::nullopt;
        // Checking the login as well makes a revocation cut off its access tokens at once, without
        // searching for them in `accessTokens`.
        auto login = logins.find(access->second.deviceToken);
        if (login == logins.end() || login->second.revoked)
            return std::nullopt;
        return access->second.deviceToken;
    }

    std::optional<std::string> bearerDeviceToken(const ReceivedRequest& request) const
    {
        // The caller holds the mutex, as deviceTokenOf() needs. The scheme is matched with its
        // exact case, and its 7 characters are cut off: "Bearer access-3" gives "access-3".
        auto header = request.header("Authorization");
        if (!header || !header->starts_with("Bearer "))
            return std::nullopt;
        return deviceTokenOf(header->substr(7));
    }

    // The caller holds the mutex.
    std::string addLogin(const std::string& accountId)
    {
        // Logging out marks an entry and leaves it in the map, so the number keeps rising: with
        // two logins stored, the next is "device-3".
        const std::string deviceToken = "device-" + std::to_string(logins.size() + 1);
        logins[deviceToken] = Login{accountId};
        return deviceToken;
    }

    // The caller holds the mutex.
    json::Json issueAccess(const std::string& deviceToken, std::int64_t expiresAt)
    {
        // Numbered by a counter and not by the map's size, because forgetAccessTokens() empties
        // the map and old token names would then be given out again.
        const std::string token = "access-" + std::to_string(++issued);
        accessTokens[token] = Access{deviceToken, expiresAt};
        return json::Json{{"accessToken", token}, {"accessExpiresAt", expiresAt}};
    }

    mutable std::mutex mutex;
    std::vector<SimulatedAccount> accounts;
    std::map<std::string, Login> logins;  // by device token
    std::map<std::string, Access> accessTokens;
    std::size_t issued = 0;
    // Calls of user.refreshNativeAccess, the refused ones included.
    std::size_t refreshes = 0;
};

namespace {

DeviceReply unauthorized()
{
    return DeviceReply::error(401, "Unauthorized");
}

}

SimulatedAccounts::SimulatedAccounts(SimulatedDevice& device) : device_(device), state_(std::make_shared<State>())
{
    auto state = state_;
    device.onProcedure("user.listAccounts", [state](const ReceivedRequest&) {
        std::lock_guard lock(state->mutex);
        json::Json list = json::Json::array();
        for (const auto& account : state->accounts)
            list.push_back({{"userId", account.userId},
                            {"name", account.name},
                            {"wallpaper", {{"id", "default"}, {"brandColorHsl", "0 0% 50%"}}}});
        return DeviceReply::result(list.dump());
    });
    device.onProcedure("user.is2faEnabled", [state](const ReceivedRequest&) {
        std::lock_guard lock(state->mutex);
        // One answer for the whole device: a single account with a code makes it true.
        const bool any = std::ranges::any_of(state->accounts, [](const auto& account) { return account.totpCode.has_value(); });
        return DeviceReply::result(any ? "true" : "false");
    });
    device.onProcedure("user.loginNative", [state](const ReceivedRequest& request) {
        auto input = json::parse(request.body);
        // Malformed JSON, a body that is not an object and a missing field all end here, before
        // the accounts are looked at.
        if (!input || !input->is_object() || !input->contains("userId") || !input->contains("password"))
            return DeviceReply::error(400, "Invalid input");
        std::lock_guard lock(state->mutex);
        // Id and password are matched together, so an unknown user and a wrong password get the
        // same answer.
        auto account = std::ranges::find_if(state->accounts, [&](const auto& candidate) {
            return candidate.userId == input->value("userId", "") && candidate.password == input->value("password", "");
        });
        if (account == state->accounts.end())
            return DeviceReply::error(401, "Invalid credentials");
        // Reached only with the right password, so a wrong one never leads to a message about the
        // code.
        if (account->totpCode) {
            if (!input->contains("totpToken"))
                return DeviceReply::error(401, "Missing 2FA code");
            if (input->value("totpToken", "") != *account->totpCode)
                return DeviceReply::error(401, "Invalid 2FA code");
        }
        const std::string deviceToken = state->addLogin(account->userId);
        // accessLifetime is 900,000 ms, so the token lasts 15 minutes from now.
        json::Json session = state->issueAccess(deviceToken, Clock::current().millisecondsSince1970() + accessLifetime);
        session["accountId"] = account->userId;
        session["deviceToken"] = deviceToken;
        return DeviceReply::result(session.dump());
    });
    device.onProcedure("user.refreshNativeAccess", [state](const ReceivedRequest& request) {
        auto input = json::parse(request.body);
        std::lock_guard lock(state->mutex);
        // Counted before the token is checked, so that tests see failed attempts too.
        ++state->refreshes;
        // Unlike in the login, a malformed body is not a 400: it finds no login and gets the 401
        // below.
        const std::string deviceToken = input && input->is_object() ? input->value("deviceToken", "") : "";
        auto login = state->logins.find(deviceToken);
        if (login == state->logins.end() || login->second.revoked)
            return DeviceReply::error(401, "Invalid device token");
        const std::int64_t expiresAt = Clock::current().millisecondsSince1970() + accessLifetime;
        // The device token stays the same, and access tokens issued earlier remain good until they
        // expire.
        return DeviceReply::result(state->issueAccess(deviceToken, expiresAt).dump());
    });
    device.onProcedure("user.logout", [state](const ReceivedRequest& request) {
        std::lock_guard lock(state->mutex);
        // The login to end is found through the access token, so an expired one gets a 401 and
        // leaves the login alive.
        auto deviceToken = state->bearerDeviceToken(request);
        if (!deviceToken)
            return unauthorized();
        state->logins[*deviceToken].revoked = true;
        return DeviceReply::result("true");
    });
}

void SimulatedAccounts::add(SimulatedAccount account)
{
    std::lock_guard lock(state_->mutex);
    state_->accounts.push_back(std::move(account));
}

Tovrind::Session SimulatedAccounts::signIn(const std::string& deviceId, const std::string& userId,
                                          std::int64_t accessExpiresAt)
{
    std::lock_guard lock(state_->mutex);
    // `userId` is not looked up among the accounts, so a test can sign in without add(). The
    // expiry is taken as given and may lie in the past.
    const std::string deviceToken = state_->addLogin(userId);
    json::Json access = state_->issueAccess(deviceToken, accessExpiresAt);
    return Tovrind::Session{deviceId, userId, access["accessToken"], accessExpiresAt, deviceToken};
}

void SimulatedAccounts::onAuthenticated(const std::string& procedure, SimulatedDevice::Handler handler)
{
    // The lock covers only the token check. It is released before the handler runs, because the
    // mutex is not recursive and a handler that calls accepts() or liveLogins() would otherwise
    // deadlock.
    device_.onProcedure(procedure, [state = state_, handler = std::move(handler)](const ReceivedRequest& request) {
        {
            std::lock_guard lock(state->mutex);
            if (!state->bearerDeviceToken(request))
                return unauthorized();
        }
        return handler(request);
    });
}

void SimulatedAccounts::onAccountRequest(const std::string& procedure,
                                         std::function<DeviceReply(const std::string& accountId)> handler)
{
    device_.onProcedure(procedure, [state = state_, handler = std::move(handler)](const ReceivedRequest& request) {
        std::string accountId;
        {
            std::lock_guard lock(state->mutex);
            auto deviceToken = state->bearerDeviceToken(request);
            if (!deviceToken)
                return unauthorized();
            // The lookup cannot fail, since bearerDeviceToken() found this login under the same
            // lock. The id is copied so that the handler can run without the lock.
            accountId = state->logins.at(*deviceToken).accountId;
        }
        return handler(accountId);
    });
}

void SimulatedAccounts::forgetAccessTokens()
{
    std::lock_guard lock(state_->mutex);
    // The logins stay, so a client can still get a new access token with its device token.
    state_->accessTokens.clear();
}

void SimulatedAccounts::revokeDeviceToken(const std::string& deviceToken)
{
    std::lock_guard lock(state_->mutex);
    // A token not seen before gets an entry that is already revoked, which liveLogins() leaves
    // out.
    state_->logins[deviceToken].revoked = true;
}

bool SimulatedAccounts::accepts(const std::string& accessToken) const
{
    std::lock_guard lock(state_->mutex);
    return state_->deviceTokenOf(accessToken).has_value();
}

std::size_t SimulatedAccounts::liveLogins() const
{
    std::lock_guard lock(state_->mutex);
    return static_cast<std::size_t>(
        std::ranges::count_if(state_->logins, [](const auto& login) { return !login.second.revoked; }));
}

std::size_t SimulatedAccounts::refreshCount() const
{
    std::lock_guard lock(state_->mutex);
    return state_->refreshes;
}

}
