/*
 * Hands out a session for a login, renewing its access token with the device when needed.
 * validSession checks the stored session against the caller's, returns it while it is fresh, and
 * otherwise joins or starts a renewal. Running renewals sit in refreshTasks_ under their login
 * identity so that callers can share one, and runRenewal stores the result or deletes a login the
 * device refused.
 */
#include "kit/api/SessionCoordinator.h"

#include "kit/api/Error.h"
#include "kit/api/Keychain.h"
#include "kit/api/RefreshAccess.h"
#include "kit/core/Clock.h"

#include <memory>
#include <mutex>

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
    if (!ValidSessionSource::installed())
        ValidSessionSource::install(*instance);
    return **instance;
}

asio::awaitable<Session> SessionCoordinator::validSession(std::string host, Session session, bool force,
                                                          std::optional<std::string> rejectedAccessToken)
{
    // The lambda ends the lock before the first co_await; a std::mutex must not stay held while a
    // coroutine is suspended.
    Keychain::SessionReadResult read = [&] {
        std::lock_guard lock(Keychain::sessionLock());
        return Keychain::readSessionLocked(session.deviceId);
    }();
    std::optional<Session> candidate = read.session();
    if (!candidate || !candidate->belongsToSameLogin(session))
        throw signedOut();
    // A stored token other than the rejected one means a renewal has already happened, so this
    // comes before the force check.
    if (rejectedAccessToken && candidate->accessToken != *rejectedAccessToken)
        co_return *candidate;
    // If the leeway were 60000, a token expiring at 1000000 would be returned up to 939999 and
    // renewed from 940000.
    if (!force && Clock::current().millisecondsSince1970() + refreshLeeway < candidate->accessExpiresAt)
        co_return *candidate;
    // A cached session can get this far; it is served while fresh, but no renewal starts while
    // storage cannot be read.
    if (std::holds_alternative<Keychain::SessionUnavailable>(read))
        throw Error(0, "Session storage is temporarily unavailable", Error::Kind::server);

    const LoginIdentity identity(*candidate);
    if (auto running = refreshTasks_.find(identity); running != refreshTasks_.end()) {
        Task<Session> joined = running->second;
        co_return co_await joined.value();
    }
    Task<Session> renewal(co_await asio::this_coro::executor,
                          [host = std::move(host), candidate = *candidate]() { return runRenewal(host, candidate); });
    refreshTasks_.emplace(identity, renewal);
    std::exception_ptr failure;
    std::optional<Session> renewed;
    try {
        renewed = co_await renewal.value();
    } catch (...) {
        failure = std::current_exception();
    }
    // Looked up again because the map may have changed during the wait; sameTask keeps a later
    // renewal's entry from being erased.
    if (auto entry = refreshTasks_.find(identity); entry != refreshTasks_.end() && entry->second.sameTask(renewal))
        refreshTasks_.erase(entry);
    if (failure)
        std::rethrow_exception(failure);
    co_return std::move(*renewed);
}

asio::awaitable<Session> SessionCoordinator::runRenewal(std::string host, Session session)
{
    try {
        Session renewed = co_await refreshAccess(std::move(host), session);
        // Saving fails when the stored login has changed meanwhile, so a renewal cannot bring back
        // a login that was replaced.
        if (!Keychain::saveSession(renewed, session))
            throw Error(0, "Couldn\u2019t save the renewed session", Error::Kind::server);
        co_return renewed;
    } catch (const Error& error) {
        // Only a login the device itself refused is gone; any other failure may pass.
        if (error.status() == 401)
            Keychain::deleteSession(session);
        throw;
    }
}

}
