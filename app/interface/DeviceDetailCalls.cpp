/*
 * Supplies the device page with its calls to the application state and the device's API. Reading
 * the target, listing accounts and fetching an avatar are forwarded, while trusting, signing in,
 * disconnecting and forgetting fail with a fixed text. The implementation has no data of its own,
 * so one instance can be shared.
 */
#include "app/interface/DeviceDetailCalls.h"

#include "app/state/AppState.h"
#include "kit/api/images/AccountAvatar.h"
#include "kit/api/operations/UnauthenticatedQueries.h"

#include <stdexcept>

namespace tovrin::interface {

namespace {

// Until the state's sign-in and sign-out land, their calls fail with this text.
[[noreturn]] void unavailable()
{
    throw std::runtime_error("This action is not available yet.");
}

class StateCalls final : public DeviceDetailCalls {
public:
    asio::awaitable<void> ensureDeviceTrust(std::shared_ptr<AppState>, std::string) override
    {
        unavailable();
        // The co_return after the throwing call makes this a coroutine, so the exception reaches
        // whoever awaits the result instead of leaving the call itself.
        co_return;
    }

    std::optional<Tovrind::Target> target(const std::shared_ptr<AppState>& state, const std::string& deviceId) override
    {
        return state->target(deviceId);
    }

    asio::awaitable<std::vector<Tovrind::Account>> listAccounts(Tovrind::Target target) override
    {
        return Tovrind::listAccounts(std::move(target));
    }

    asio::awaitable<void> signIn(std::shared_ptr<AppState>, std::string, Tovrind::Account, std::string,
                                 std::optional<std::string>) override
    {
        unavailable();
        co_return;
    }

    asio::awaitable<void> disconnect(std::shared_ptr<AppState>, std::string) override
    {
        unavailable();
        co_return;
    }

    asio::awaitable<void> forget(std::shared_ptr<AppState>, std::string) override
    {
        unavailable();
        co_return;
    }

    asio::awaitable<std::string> accountAvatar(Tovrind::Target target, std::string path) override
    {
        return Tovrind::accountAvatarData(std::move(target), std::move(path));
    }
};

}

DeviceDetailCalls& DeviceDetailCalls::real()
{
    // Built on the first call and kept until the program ends, so callers may hold on to the
    // reference.
    static StateCalls calls;
    return calls;
}

}
