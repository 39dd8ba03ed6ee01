#pragma once

#include "core/Task.h"
#include "kit/api/requests/ValidSessionSource.h"
#include "kit/api/sessions/Session.h"

#include <compare>
#include <cstdint>
#include <map>
#include <optional>
#include <string>

namespace tovrin::Tovrind {

// Hands out sessions whose access token is still valid and renews a token that is about to
// expire, at most one renewal per login at a time, shared by every caller of that login. The
// stored session in the Keychain is the one truth: it is read afresh on every request. Lives on
// the main loop; every caller runs there.
class SessionCoordinator final : public ValidSessionSource {
public:
    // A login as a key: the same device, account and device token.
    struct LoginIdentity {
        std::string deviceId;
        std::string accountId;
        std::string deviceToken;

        explicit LoginIdentity(const Session& session);
        auto operator<=>(const LoginIdentity&) const = default;
    };

    // A token is used only while it stays valid for more than this many milliseconds.
    static constexpr std::int64_t refreshLeeway = 60000;

    // The one coordinator, made on first use; it becomes the guarded send's session source
    // whenever no other source is installed.
    static SessionCoordinator& shared();

    // A session of the same login as `session` whose token is to be used now: the stored one
    // while it is valid for longer than the leeway, or a renewal against `host`. With `force`,
    // renews unless the stored token differs from `rejectedAccessToken` (someone renewed it
    // already). A renewal is saved only while the same login is stored; one the device rejects
    // with 401 deletes the stored session, again only while it is the same login. Throws
    // Tovrind::Error (401 when the login is no longer stored) or CancellationError.
    asio::awaitable<Session> validSession(std::string host, Session session, bool force,
                                          std::optional<std::string> rejectedAccessToken) override;

    // Cancels the renewals under way, for a quit: their callers end with CancellationError.
    void cancelRenewals();

private:
    static asio::awaitable<Session> runRenewal(std::string host, Session session);

    std::map<LoginIdentity, Task<Session>> refreshTasks_;
};

}
