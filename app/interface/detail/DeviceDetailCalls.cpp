/*
 * Forwards the device page's requests either to AppState or to the Tovrind client functions, and
 * holds the switch that lets another implementation take over. current() picks the installed
 * object if there is one and otherwise a shared forwarding object. A page keeps the reference it
 * got when it was built, so install() affects pages built later, and an installed object has to
 * outlive the pages that took it.
 */
#include "app/interface/detail/DeviceDetailCalls.h"

#include "app/state/AppState.h"
#include "core/Asio.h"
#include "kit/api/identification/HostChecks.h"
#include "kit/api/images/AccountAvatar.h"
#include "kit/api/operations/UnauthenticatedQueries.h"

namespace tovrin::interface {

namespace {

class StateCalls final : public DeviceDetailCalls {
public:
    asio::awaitable<void> ensureDeviceTrust(std::shared_ptr<AppState> state, std::string deviceId) override
    {
        // Awaiting here, rather than returning the inner awaitable, keeps `state` in this
        // coroutine's frame until the call has ended.
        co_await state->ensureDeviceTrust(std::move(deviceId));
    }

    std::optional<Tovrind::Target> target(const std::shared_ptr<AppState>& state, const std::string& deviceId) override
    {
        return state->target(deviceId);
    }

    asio::awaitable<std::vector<Tovrind::Account>> listAccounts(Tovrind::Target target) override
    {
        // No state has to be kept alive, so the client's awaitable is handed on without a frame of
        // its own.
        return Tovrind::listAccounts(std::move(target));
    }

    asio::awaitable<void> signIn(std::shared_ptr<AppState> state, std::string deviceId, Tovrind::Account account,
                                 std::string password, std::optional<std::string> code) override
    {
        co_await state->signIn(std::move(deviceId), std::move(account), std::move(password), std::move(code));
    }

    asio::awaitable<void> disconnect(std::shared_ptr<AppState> state, std::string deviceId) override
    {
        co_await state->disconnect(std::move(deviceId));
    }

    asio::awaitable<void> forget(std::shared_ptr<AppState> state, std::string deviceId) override
    {
        co_await state->forget(std::move(deviceId));
    }

    asio::awaitable<std::string> accountAvatar(Tovrind::Target target, std::string path) override
    {
        return Tovrind::accountAvatarData(std::move(target), std::move(path));
    }

    asio::awaitable<bool> isEndpointAvailable(std::string host, std::string deviceId) override
    {
        return Tovrind::isKnownEndpointAvailable(std::move(host), std::move(deviceId));
    }
};

// Read and written on the GUI thread only.
DeviceDetailCalls* installed = nullptr;

}

DeviceDetailCalls& DeviceDetailCalls::current()
{
    static StateCalls application;
    return installed ? *installed : application;
}

void DeviceDetailCalls::install(DeviceDetailCalls* calls)
{
    installed = calls;
}

}
