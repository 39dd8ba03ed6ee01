#pragma once

#include "app/interface/detail/DeviceDetailCalls.h"

#include <deque>
#include <exception>
#include <map>
#include <string>
#include <vector>

namespace tovrin::interface::gallery {

// The device page's calls in the gallery: each answers at once with what the picture scripted,
// and none reaches a state or a device.
class GalleryDetailCalls final : public DeviceDetailCalls {
public:
    std::vector<Tovrind::Account> accounts;
    // What the sign-ins answer, one each in turn; once none is left they succeed.
    std::deque<std::exception_ptr> signInAnswers;
    std::map<std::string, std::string> avatars;  // image bytes by path

    boost::asio::awaitable<void> ensureDeviceTrust(std::shared_ptr<AppState> state, std::string deviceId) override;
    std::optional<Tovrind::Target> target(const std::shared_ptr<AppState>& state, const std::string& deviceId) override;
    boost::asio::awaitable<std::vector<Tovrind::Account>> listAccounts(Tovrind::Target target) override;
    boost::asio::awaitable<void> signIn(std::shared_ptr<AppState> state, std::string deviceId, Tovrind::Account account,
                                        std::string password, std::optional<std::string> code) override;
    boost::asio::awaitable<void> disconnect(std::shared_ptr<AppState> state, std::string deviceId) override;
    boost::asio::awaitable<void> forget(std::shared_ptr<AppState> state, std::string deviceId) override;
    boost::asio::awaitable<std::string> accountAvatar(Tovrind::Target target, std::string path) override;
    boost::asio::awaitable<bool> isEndpointAvailable(std::string host, std::string deviceId) override;
};

}
