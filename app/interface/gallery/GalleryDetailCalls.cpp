/*
 * Answers the device page's calls from the lists a fixture filled in, or with plain success,
 * without suspending to wait for anything.
 */
#include "app/interface/gallery/GalleryDetailCalls.h"

#include "core/Asio.h"

#include <stdexcept>

namespace tovrin::interface::gallery {

asio::awaitable<void> GalleryDetailCalls::ensureDeviceTrust(std::shared_ptr<AppState>, std::string)
{
    // Makes the body a coroutine, which is what lets it return an awaitable.
    co_return;
}

std::optional<Tovrind::Target> GalleryDetailCalls::target(const std::shared_ptr<AppState>&, const std::string& deviceId)
{
    // "kelpa" becomes a target with the single host "kelpa.local".
    return Tovrind::Target(deviceId, {deviceId + ".local"});
}

asio::awaitable<std::vector<Tovrind::Account>> GalleryDetailCalls::listAccounts(Tovrind::Target)
{
    co_return accounts;
}

asio::awaitable<void> GalleryDetailCalls::signIn(std::shared_ptr<AppState>, std::string, Tovrind::Account, std::string,
                                                 std::optional<std::string>)
{
    if (signInAnswers.empty())
        co_return;
    // Copied before the pop, which destroys the entry. A null entry uses up its turn and lets that
    // sign-in succeed.
    const auto answer = signInAnswers.front();
    signInAnswers.pop_front();
    if (answer)
        std::rethrow_exception(answer);
}

asio::awaitable<void> GalleryDetailCalls::disconnect(std::shared_ptr<AppState>, std::string)
{
    co_return;
}

asio::awaitable<void> GalleryDetailCalls::forget(std::shared_ptr<AppState>, std::string)
{
    co_return;
}

asio::awaitable<std::string> GalleryDetailCalls::accountAvatar(Tovrind::Target, std::string path)
{
    const auto found = avatars.find(path);
    // An unscripted path fails the call, as opposed to returning empty bytes.
    if (found == avatars.end())
        throw std::runtime_error("no avatar at " + path);
    co_return found->second;
}

asio::awaitable<bool> GalleryDetailCalls::isEndpointAvailable(std::string, std::string)
{
    co_return true;
}

}
