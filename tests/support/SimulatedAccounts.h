#pragma once

#include "kit/api/sessions/Session.h"
#include "tests/support/SimulatedDevice.h"

#include <cstdint>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

namespace tovrin::testing {

struct SimulatedAccount {
    std::string userId;
    std::string name;
    std::string password;
    // The account's two-factor code; a login without it answers "Missing 2FA code".
    std::optional<std::string> totpCode = std::nullopt;
};

// The accounts and logins of a simulated device: user.listAccounts, user.is2faEnabled,
// user.loginNative, user.refreshNativeAccess and user.logout, with access tokens that expire on
// the current clock's wall time and device tokens that last until logout or revocation.
// Procedures registered with onAuthenticated() answer 401 to a missing, unknown or expired token.
class SimulatedAccounts {
public:
    // Lifetime of an access token in milliseconds.
    static constexpr std::int64_t accessLifetime = 15 * 60 * 1000;

    explicit SimulatedAccounts(SimulatedDevice& device);

    void add(SimulatedAccount account);
    // A login of `userId` made on the device directly, its access token valid until
    // `accessExpiresAt` (milliseconds since 1970), for tests that start signed in.
    Tovrind::Session signIn(const std::string& deviceId, const std::string& userId, std::int64_t accessExpiresAt);
    void onAuthenticated(const std::string& procedure, SimulatedDevice::Handler handler);
    // As onAuthenticated(), answered for the account that the token belongs to.
    void onAccountRequest(const std::string& procedure, std::function<DeviceReply(const std::string& accountId)> handler);

    // Makes the device forget every access token, as after a restart.
    void forgetAccessTokens();
    // Makes the device refuse the device token, as after a sign-out elsewhere.
    void revokeDeviceToken(const std::string& deviceToken);

    // Access tokens the device would accept now.
    bool accepts(const std::string& accessToken) const;
    // Logins the device made that were neither logged out nor revoked.
    std::size_t liveLogins() const;
    std::size_t refreshCount() const;

private:
    struct State;
    SimulatedDevice& device_;
    std::shared_ptr<State> state_;
};

}
