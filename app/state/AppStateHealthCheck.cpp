/*
 * Checks the signed-in devices at intervals and after a wake, with at most one run at a time. A
 * run retries unavailable sessions, probes the saved devices not yet identified, then goes through
 * the online ones in turn. For each it renews the session, fetches account and addresses, settles
 * the session against the Keychain and updates shares, host and saved record. The login can change
 * during any wait, so hasActiveSession is asked again with the starting session before results are
 * stored.
 */
#include "app/state/AppState.h"

#include "app/state/AbsentOnFailure.h"
#include "core/CancellationError.h"
#include "core/TaskGroup.h"
#include "kit/api/identification/EndpointResolution.h"
#include "kit/api/operations/AuthenticatedQueries.h"
#include "kit/api/requests/Error.h"
#include "kit/api/sessions/Keychain.h"
#include "kit/api/sessions/SessionOperations.h"

namespace tovrin {

namespace {

using namespace std::chrono_literals;

constexpr auto firstCheckDelay = 10s;
constexpr auto checkInterval = 60s;
constexpr auto wakeCheckDelay = 5s;

enum class FailureKind { loginRejected, cancelled, other };

// Rethrows the stored failure to sort it by type. Only an authentication error counts as a
// rejected login; a lost connection falls under other and does not end the session.
FailureKind kindOf(const std::exception_ptr& failure)
{
    try {
        std::rethrow_exception(failure);
    } catch (const CancellationError&) {
        return FailureKind::cancelled;
    } catch (const Tovrind::Error& error) {
        return error.isAuthError() ? FailureKind::loginRejected : FailureKind::other;
    } catch (...) {
        return FailureKind::other;
    }
}

// The session the device keeps after its check, as the Keychain's item decides; nothing when the
// item is another login's, which the check leaves alone.
struct Reconciled {
    // What becomes of the device's entry in unavailableSessionIds: drop removes it, set adds it
    // and keep leaves it as it is.
    enum class Mark { drop, set, keep };
    Tovrind::Session session;
    Mark unavailable;
};

// A stored session of the same login wins, even over the one just renewed. When the Keychain
// reports the session unavailable, the renewed one is used and marked; with any other result it is
// used and the mark stays as it was.
std::optional<Reconciled> reconcile(const Keychain::SessionReadResult& stored, const Tovrind::Session& starting,
                                    const Tovrind::Session& current)
{
    using Mark = Reconciled::Mark;
    if (const auto* found = std::get_if<Keychain::Found<Tovrind::Session>>(&stored)) {
        if (!found->value.belongsToSameLogin(starting))
            return std::nullopt;
        return Reconciled{found->value, Mark::drop};
    }
    if (std::holds_alternative<Keychain::SessionUnavailable>(stored))
        return Reconciled{current, Mark::set};
    return Reconciled{current, Mark::keep};
}

// What the device told of its login: the session to use now, the account and the addresses
// (absent when their fetch failed).
struct Fetched {
    Tovrind::Session current;
    Tovrind::UserInfo user;
    std::optional<std::vector<std::string>> addresses;
};

}

asio::awaitable<void> AppState::runHealthCheckLoop(std::weak_ptr<AppState> weak)
{
    co_await sleepFor(firstCheckDelay);
    for (;;) {
        // Once the state is gone there is nothing to check, and a loop that went on would wake
        // every minute for nobody.
        auto self = weak.lock();
        if (!self)
            co_return;
        co_await self->runHealthCheck();
        // Released before the wait; held through it, the loop itself would keep the state alive
        // for another minute.
        self.reset();
        co_await sleepFor(checkInterval);
    }
}

Task<> AppState::scheduleWakeHealthCheck()
{
    return startTask([weak = weak_from_this()]() { return runWakeHealthCheck(weak); });
}

// Holds the state weakly during the delay. If a regular check is already running when it ends,
// runHealthCheck returns at once and this one is skipped, not queued.
asio::awaitable<void> AppState::runWakeHealthCheck(std::weak_ptr<AppState> weak)
{
    co_await sleepFor(wakeCheckDelay);
    if (auto self = weak.lock())
        co_await self->runHealthCheck();
}

asio::awaitable<void> AppState::runHealthCheck()
{
    if (*healthCheckRunning)
        co_return;
    // Keeps the state alive over the waits, so that the flag can still be cleared at the end.
    auto self = shared_from_this();
    healthCheckRunning.set(true);
    // Cleared on every way out: a flag left set would turn every later check away.
    try {
        co_await checkSignedInDevices();
    } catch (...) {
        healthCheckRunning.set(false);
        throw;
    }
    healthCheckRunning.set(false);
}

asio::awaitable<void> AppState::checkSignedInDevices()
{
    co_await retryUnavailableSessions();
    co_await probe(unidentifiedSavedDeviceIds(), false);
    // A copy: the list is rebuilt while the devices are checked.
    const auto listed = *devices;
    for (const auto& device : listed) {
        if (!device.saved || device.reachability != DeviceReachability::online)
            continue;
        // Looked up anew for each device, because the waits for earlier devices leave time for a
        // logout or a new login.
        const auto session = sessions->find(device.id);
        if (session == sessions->end())
            continue;
        auto deviceTarget = target(device.id);
        if (!deviceTarget)
            continue;
        co_await checkDevice(device.id, std::move(*deviceTarget), session->second);
    }
    rebuildDevices();
}

// The starting session stays the yardstick throughout: it identifies the login this check began
// with, even after a renewed session has replaced it. When that login is no longer active, the
// check ends without storing more.
asio::awaitable<void> AppState::checkDevice(std::string deviceId, Tovrind::Target target, Tovrind::Session starting)
{
    std::optional<Fetched> fetched;
    // Carried out of the catch block because the failure handling has to wait, which a handler
    // cannot do.
    std::exception_ptr failure;
    try {
        auto current = co_await Tovrind::renewSession(target, starting);
        if (!hasActiveSession(starting, deviceId))
            co_return;
        std::optional<std::vector<std::string>> addresses;
        std::optional<Tovrind::UserInfo> user;
        // A failed user record cancels the address fetch and awaits its end.
        co_await withTaskGroup<void>([&](TaskGroup<void>& group) -> asio::awaitable<void> {
            // Runs beside the user fetch. A failure here leaves the addresses absent and does not
            // fail the check.
            group.addTask([&]() -> asio::awaitable<void> {
                addresses = co_await absentOnFailure(Tovrind::ipAddresses(target, current));
            });
            user = co_await Tovrind::user(target, current);
        });
        // Reached only if the group did not throw, so the user record is present.
        fetched = Fetched{std::move(current), std::move(*user), std::move(addresses)};
    } catch (...) {
        failure = std::current_exception();
    }
    if (failure) {
        co_await handleHealthCheckFailure(failure, deviceId, starting);
        co_return;
    }
    if (!hasActiveSession(starting, deviceId))
        co_return;

    // The Keychain read is another wait, hence the second look at the active session before
    // anything is written.
    const auto reconciled = reconcile(co_await Keychain::readSession(deviceId), starting, fetched->current);
    if (!reconciled || !hasActiveSession(starting, deviceId))
        co_return;
    sessions.mutate([&](auto& all) { all.insert_or_assign(deviceId, reconciled->session); });
    if (reconciled->unavailable == Reconciled::Mark::drop)
        unavailableSessionIds.mutate([&](auto& ids) { ids.erase(deviceId); });
    else if (reconciled->unavailable == Reconciled::Mark::set)
        unavailableSessionIds.mutate([&](auto& ids) { ids.insert(deviceId); });
    // A later expiry of this login is told again.
    expired.mutate([&](auto& ids) { ids.erase(deviceId); });
    notifiedExpired.mutate([&](auto& ids) { ids.erase(deviceId); });

    co_await syncShares(deviceId, true, fetched->user);
    if (!hasActiveSession(starting, deviceId))
        co_return;

    std::optional<std::string> host;
    std::exception_ptr unresolved;
    try {
        host = co_await Tovrind::resolvedHost(target);
    } catch (...) {
        unresolved = std::current_exception();
    }
    // Only a cancellation ends the check here. With any other failure the host stays empty, and
    // the device's stored connection host is removed below.
    if (unresolved && kindOf(unresolved) == FailureKind::cancelled)
        std::rethrow_exception(unresolved);
    // A disconnect or another login during the resolve owns the device's host and record now.
    if (!hasActiveSession(starting, deviceId))
        co_return;
    connectionHosts.mutate([&](auto& hosts) {
        if (host)
            hosts.insert_or_assign(deviceId, *host);
        else
            hosts.erase(deviceId);
    });

    const auto& user = fetched->user;
    // Absent addresses leave the saved ones alone, so a failed fetch does not wipe what is known;
    // the account profile is saved either way.
    changeConfig([&](Config& config) {
        config.update(deviceId, [&](SavedDevice& saved) {
            saved.saveAccountProfile(user.userId, user.name, user.wallpaper.id, user.wallpaper.brandColorHsl, user.role);
            if (fetched->addresses)
                saved.replaceAvailableAddresses(*fetched->addresses);
        });
    });
}

// A cancellation is passed on and ends the whole run, leaving the remaining devices unchecked. A
// rejected login expires the session. After any other failure the shares are still synced,
// provided the login is active, and the run goes on to the next device.
asio::awaitable<void> AppState::handleHealthCheckFailure(std::exception_ptr failure, std::string deviceId,
                                                         Tovrind::Session starting)
{
    switch (kindOf(failure)) {
    case FailureKind::cancelled:
        // Shutting down: nothing more is started.
        std::rethrow_exception(failure);
    case FailureKind::loginRejected:
        co_await expireSession(std::move(deviceId), std::move(starting));
        break;
    case FailureKind::other:
        if (hasActiveSession(starting, deviceId))
            co_await syncShares(std::move(deviceId), true);
        break;
    }
}

}
