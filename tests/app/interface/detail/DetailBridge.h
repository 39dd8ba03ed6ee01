#pragma once

#include "app/interface/bridge/StateBridge.h"
#include "app/interface/detail/DeviceDetailCalls.h"
#include "core/CancellationError.h"
#include "core/Clock.h"
#include "tests/support/ManualClock.h"

#include <QPointer>

#include <boost/asio/io_context.hpp>

#include <chrono>
#include <exception>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <vector>

namespace tovrin::interface::testing {

// A bridge whose "state thread" is the test's own loop on a manual clock: work runs when the test
// settles the loop, and its outcome comes back at once unless the receiver died or the handle was
// cancelled. The work sees no AppState: the scripted calls below stand in for it.
class DetailBridge final : public StateBridge {
public:
    const StateSnapshot& snapshot() const override { return state; }

    WorkHandle run(QObject* receiver, Work work, Completion done) override;

    // Runs every piece of work as far as it goes without the clock moving.
    void settle();
    // Moves the clock on, letting held calls answer.
    void advance(std::chrono::milliseconds by);

    StateSnapshot state;
    int runs = 0;
    // While set, work is kept and never run: work of the state's own that no scripted call stands
    // in for (a rescan, dropping a typed-address device) then asks nothing of an absent state.
    bool holdsWork = false;
    struct Held {
        Work work;
        Completion done;
        QPointer<QObject> receiver;
    };
    std::vector<Held> held;
    // Ends the held work with `failure`, as the state would once it gave up.
    void failHeld(std::exception_ptr failure);
    // While set, work is not run either: it fails at once with this, as a typed address no device
    // answers at does.
    std::exception_ptr failsWork;
    asio::io_context loop;
    tovrin::testing::ManualClock clock{loop};
};

// How one scripted call answers: after `hold` on the manual clock (cancellable), with `failure`
// or, without one, its value.
struct Reply {
    std::chrono::milliseconds hold{0};
    std::exception_ptr failure;
};

template <typename Error>
Reply failingWith(Error error, std::chrono::milliseconds hold = {})
{
    return {hold, std::make_exception_ptr(std::move(error))};
}

inline Reply heldFor(std::chrono::milliseconds hold)
{
    return {hold, nullptr};
}

// The device page's calls, each logged as a line and answered as scripted.
class ScriptedDetailCalls final : public DeviceDetailCalls {
public:
    asio::awaitable<void> ensureDeviceTrust(std::shared_ptr<AppState>, std::string deviceId) override
    {
        co_await answer(trust, "ensureDeviceTrust " + deviceId);
    }
    std::optional<Tovrind::Target> target(const std::shared_ptr<AppState>&, const std::string& deviceId) override
    {
        log.push_back("target " + deviceId);
        return targets.count(deviceId) ? std::optional(targets.at(deviceId)) : std::nullopt;
    }
    asio::awaitable<std::vector<Tovrind::Account>> listAccounts(Tovrind::Target target) override
    {
        co_await answer(list, "listAccounts " + target.deviceId);
        co_return accounts;
    }
    asio::awaitable<void> signIn(std::shared_ptr<AppState>, std::string deviceId, Tovrind::Account account,
                                 std::string password, std::optional<std::string> code) override
    {
        co_await answer(signInReply,
                        "signIn " + deviceId + " " + account.userId + " [" + password + "] " + code.value_or("-"));
    }
    asio::awaitable<void> disconnect(std::shared_ptr<AppState>, std::string deviceId) override
    {
        co_await answer(disconnectReply, "disconnect " + deviceId);
    }
    asio::awaitable<void> forget(std::shared_ptr<AppState>, std::string deviceId) override
    {
        co_await answer(forgetReply, "forget " + deviceId);
    }
    asio::awaitable<std::string> accountAvatar(Tovrind::Target target, std::string path) override
    {
        co_await answer(avatarReply, "avatar " + target.deviceId + " " + path);
        co_return avatars.at(path);
    }
    asio::awaitable<bool> isEndpointAvailable(std::string host, std::string) override
    {
        log.push_back("isEndpointAvailable " + host);
        co_return !unavailableHosts.contains(host);
    }

    // The calls made, in order.
    std::vector<std::string> log;
    // Lines of calls that ended by cancellation.
    std::vector<std::string> cancelled;

    Reply trust;
    std::map<std::string, Tovrind::Target> targets;
    Reply list;
    std::vector<Tovrind::Account> accounts;
    Reply signInReply;
    Reply disconnectReply;
    Reply forgetReply;
    Reply avatarReply;
    std::map<std::string, std::string> avatars;  // bytes by path
    std::set<std::string> unavailableHosts;  // where the device does not answer as itself

private:
    asio::awaitable<void> answer(Reply reply, std::string line)
    {
        log.push_back(line);
        if (reply.hold.count() > 0) {
            try {
                co_await sleepFor(reply.hold);
            } catch (const CancellationError&) {
                cancelled.push_back(line);
                throw;
            }
        }
        if (reply.failure)
            std::rethrow_exception(reply.failure);
    }
};

}
