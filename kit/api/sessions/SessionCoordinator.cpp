/*
 * Answers each request for a usable session from the stored login, or from a renewal when that
 * login's token is due. A request reads the Keychain, checks that the login is still the caller's,
 * and then returns the stored token, joins a renewal under way or starts one. The map of running
 * renewals is shared without a lock, which relies on all callers running on the main loop.
 */
#include "kit/api/sessions/SessionCoordinator.h"

#include "core/Clock.h"
#include "kit/api/requests/Error.h"
#include "kit/api/sessions/Keychain.h"
#include "kit/api/sessions/RefreshAccess.h"

#include <memory>

namespace tovrin::Tovrind {

namespace {

Error signedOut()
{
    return Error(401, "This account is no longer signed in", Error::Kind::server);
}

}

SessionCoordinator::LoginIdentity::LoginIdentity(const Session& session)
    : deviceId(session.deviceId), accountId(session.accountId), deviceToken(session.deviceToken)
{
}

SessionCoordinator& SessionCoordinator::shared()
{
    // Never destroyed: renewals may still hold it while the process ends.
    static auto* instance = new std::shared_ptr<SessionCoordinator>(std::make_shared<SessionCoordinator>());
    // Checked on every call, not just the first, so a coordinator made earlier is installed again
    // once no source is left.
    if (!ValidSessionSource::installed())
        ValidSessionSource::install(*instance);
    return **instance;
}

asio::awaitable<Session> SessionCoordinator::validSession(std::string host, Session session, bool force,
                                                          std::optional<std::string> rejectedAccessToken)
{
    // No wait comes between the read and the look at the running renewals: a caller that read
    // the login before a renewal saved its successor still finds that renewal and joins it.
    Keychain::SessionReadResult read = co_await Keychain::readSession(session.deviceId);
    // When the Keychain cannot be read this is the cached session, so a token that is still valid
    // can be handed out meanwhile.
    std::optional<Session> candidate = read.session();
    if (!candidate || !candidate->belongsToSameLogin(session))
        throw signedOut();
    // The caller's token was refused but another one is stored by now, so that one is tried before
    // renewing, even with `force`.
    if (rejectedAccessToken && candidate->accessToken != *rejectedAccessToken)
        co_return *candidate;
    // With the clock at 1,000,000 a token expiring at 1,060,000 is renewed, and one expiring at
    // 1,060,001 is returned.
    if (!force && Clock::current().millisecondsSince1970() + refreshLeeway < candidate->accessExpiresAt)
        co_return *candidate;
    if (std::holds_alternative<Keychain::SessionUnavailable>(read))
        throw Error(0, "Session storage is temporarily unavailable", Error::Kind::server);

    const LoginIdentity identity(*candidate);
    if (auto running = refreshTasks_.find(identity); running != refreshTasks_.end()) {
        // A copy of the task, since the caller that started it may erase the map entry during the
        // wait. The key holds no host, so callers with different hosts share one renewal.
        Task<Session> joined = running->second;
        co_return co_await joined.value();
    }
    // Awaiting this_coro::executor does not suspend, so no other caller can start a second renewal
    // between the lookup and the insertion.
    Task<Session> renewal(co_await asio::this_coro::executor,
                          [host = std::move(host), candidate = *candidate]() { return runRenewal(host, candidate); });
    refreshTasks_.emplace(identity, renewal);
    // The failure is kept until the map entry is gone; otherwise later callers would join a
    // finished, failed renewal.
    std::exception_ptr failure;
    std::optional<Session> renewed;
    try {
        renewed = co_await renewal.value();
    } catch (...) {
        failure = std::current_exception();
    }
    if (auto entry = refreshTasks_.find(identity); entry != refreshTasks_.end() && entry->second.sameTask(renewal))
        refreshTasks_.erase(entry);
    if (failure)
        std::rethrow_exception(failure);
    co_return std::move(*renewed);
}

// The entries stay in the map; each is erased by the validSession() call that started it.
void SessionCoordinator::cancelRenewals()
{
    for (const auto& [identity, renewal] : refreshTasks_)
        renewal.cancel();
}

asio::awaitable<Session> SessionCoordinator::runRenewal(std::string host, Session session)
{
    std::exception_ptr failure;
    bool refused = false;
    try {
        Session renewed = co_await refreshAccess(std::move(host), session);
        // The save fails when another login has replaced this one meanwhile. The error has status
        // 0, so the handler below does not take it for a refusal and nothing is deleted.
        if (!co_await Keychain::saveSession(renewed, session))
            throw Error(0, "Couldn\u2019t save the renewed session", Error::Kind::server);
        co_return renewed;
    } catch (const Error& error) {
        // Only a login the device itself refused is gone; any other failure may pass.
        refused = error.status() == 401;
        failure = std::current_exception();
    }
    // Done after the handler because C++ does not allow co_await inside a catch block.
    if (refused)
        co_await Keychain::deleteSession(session);
    std::rethrow_exception(failure);
}

}
