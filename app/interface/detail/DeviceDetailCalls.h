#pragma once

#include "kit/api/records/Account.h"
#include "kit/devices/TovrindTarget.h"

#include <boost/asio/awaitable.hpp>

#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace tovrin {
class AppState;
}

namespace tovrin::interface {

// What the device page asks of the state and of the device, made on the state thread inside the
// bridge's work. A seam of its own so that tests can hold, answer or fail each call.
class DeviceDetailCalls {
public:
    virtual ~DeviceDetailCalls() = default;

    virtual boost::asio::awaitable<void> ensureDeviceTrust(std::shared_ptr<AppState> state, std::string deviceId) = 0;
    virtual std::optional<Tovrind::Target> target(const std::shared_ptr<AppState>& state, const std::string& deviceId) = 0;
    virtual boost::asio::awaitable<std::vector<Tovrind::Account>> listAccounts(Tovrind::Target target) = 0;
    virtual boost::asio::awaitable<void> signIn(std::shared_ptr<AppState> state, std::string deviceId,
                                                Tovrind::Account account, std::string password,
                                                std::optional<std::string> code) = 0;
    virtual boost::asio::awaitable<void> disconnect(std::shared_ptr<AppState> state, std::string deviceId) = 0;
    virtual boost::asio::awaitable<void> forget(std::shared_ptr<AppState> state, std::string deviceId) = 0;
    // The bytes of an account's avatar image.
    virtual boost::asio::awaitable<std::string> accountAvatar(Tovrind::Target target, std::string path) = 0;
    // Whether the device answers at `host`, for its browser-access rows.
    virtual boost::asio::awaitable<bool> isEndpointAvailable(std::string host, std::string deviceId) = 0;

    // The calls the pages QML makes use: the application's (AppState and the device API client)
    // unless others were installed.
    static DeviceDetailCalls& current();
    // Makes `calls` the current ones until replaced; nullptr restores the application's.
    static void install(DeviceDetailCalls* calls);
};

}
