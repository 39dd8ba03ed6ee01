/*
 * Brings up what an application needs to find a device already saved and signed in, then lets a
 * test ask what is left of that state. start() works in a fixed order: network namespace, session
 * bus, smbd, gvfs, keyring, simulated device, and last the saved config, pinned authority and
 * session that refer to that device. The first service that does not run ends it with nullptr and
 * its reason in `whyNot`. The queries go back to the FUSE folder, the keychain and the config at
 * each call instead of remembering what start() stored.
 */
#include "tests/support/SignedInSharingDevice.h"

#include "kit/api/sessions/Keychain.h"
#include "kit/api/sessions/PinnedAuthority.h"
#include "kit/devices/Config.h"
#include "platform/bundle/Bundle.h"
#include "tests/support/GvfsSession.h"
#include "tests/support/LoopbackSharingDevice.h"
#include "tests/support/MultiHostDevice.h"
#include "tests/support/NetworkNamespace.h"
#include "tests/support/PrivateSecretService.h"
#include "tests/support/PrivateSessionBus.h"
#include "tests/support/RunLoop.h"
#include "tests/support/SambaShareServer.h"
#include "tests/support/SavedDevices.h"
#include "tests/support/SimulatedAccounts.h"
#include "tests/support/SimulatedDevice.h"

#include <chrono>
#include <filesystem>
#include <functional>
#include <variant>
#include <vector>

namespace tovrin::testing {

namespace {

constexpr const char* deviceId = "quit-benchmark-device";
const std::string host = "127.0.0.1";

// The keychain's answer to `read`, from the keyring as it is now. This process's connection to a
// keyring that ended since fails once, and is dropped; the next call opens another.
template <typename Result, typename Unavailable>
Result readNow(const std::function<asio::awaitable<Result>()>& read)
{
    // `read` makes a new awaitable for each attempt, since one can be awaited only once.
    auto result = runOnOwnLoop(read());
    if (std::holds_alternative<Unavailable>(result))
        result = runOnOwnLoop(read());
    return result;
}

}

// A device at 127.0.0.1 on its own ports 443 and 80, which offers the shares smbd serves on port
// 445.
struct SignedInSharingDevice::Device {
    Device(const SambaShareServer& server, const std::vector<std::string>& shares)
    {
        answerIdentity(device, {.id = deviceId});
        answerAsSharingDevice(accounts, server, shares, host);
    }

    // Declared before `accounts`, which keeps a reference to it and registers procedures on it
    // while being constructed.
    SimulatedDevice device{{.names = {host}, .httpsPort = 443, .httpPort = 80}};
    SimulatedAccounts accounts{device};
};

// Holds the nested type NetworkNamespace::Stay, which the header cannot name from a forward
// declaration of NetworkNamespace alone.
struct SignedInSharingDevice::Inside {
    explicit Inside(const NetworkNamespace& space) : stay(space) {}
    NetworkNamespace::Stay stay;
};

SignedInSharingDevice::SignedInSharingDevice() = default;
SimulatedDevice& SignedInSharingDevice::device()
{
    return device_->device;
}

SignedInSharingDevice::~SignedInSharingDevice() = default;

std::unique_ptr<SignedInSharingDevice> SignedInSharingDevice::start(std::size_t shareCount, std::string& whyNot,
                                                                    Access access)
{
    // make_unique could not reach the private constructor.
    std::unique_ptr<SignedInSharingDevice> setup(new SignedInSharingDevice());
    setup->space_ = NetworkNamespace::create(whyNot);
    if (!setup->space_)
        return nullptr;
    // Entered before the servers start, so that they open their ports inside the namespace.
    setup->inside_ = std::make_unique<Inside>(*setup->space_);
    if (!PrivateSessionBus::shared().running()) {
        whyNot = PrivateSessionBus::shared().failure();
        return nullptr;
    }
    // The same names go to smbd and to the device, so that what the device offers matches what is
    // served. A count of 2 gives Share0 and Share1.
    std::vector<std::string> shares;
    for (std::size_t index = 0; index < shareCount; ++index)
        shares.push_back("Share" + std::to_string(index));
    setup->server_ = SambaShareServer::start(shares, whyNot, 445);
    if (!setup->server_)
        return nullptr;
    setup->gvfs_ = GvfsSession::start(GvfsSession::Fuse::mounted, whyNot);
    if (!setup->gvfs_)
        return nullptr;
    setup->keyring_ = std::make_unique<PrivateSecretService>();
    if (!setup->keyring_->running()) {
        whyNot = setup->keyring_->failure();
        return nullptr;
    }
    setup->device_ = std::make_unique<Device>(*setup->server_, shares);
    Config::load(platform::bundle::applicationGroupIdentifier).config.save(savedDevice(deviceId, "Tovrin", host));
    runOnOwnLoop(Keychain::addLocalHTTPSCAIfAbsent(setup->device_->device.authority().der(), deviceId));
    const auto now = std::chrono::duration_cast<std::chrono::milliseconds>(
                         std::chrono::system_clock::now().time_since_epoch()).count();
    // In milliseconds: a valid token has an hour left, an expired one ended a second ago.
    const auto accessExpiresAt = access == Access::valid ? now + 3'600'000 : now - 1'000;
    // signIn() records the login on the device as well, so the tokens stored here are ones the
    // device knows.
    runOnOwnLoop(Keychain::setSession(setup->device_->accounts.signIn(deviceId, "7", accessExpiresAt), deviceId));
    return setup;
}

std::size_t SignedInSharingDevice::sharesShown() const
{
    // Errors land here instead of being thrown: a folder that cannot be opened counts as 0, and a
    // failure on the way ends the loop with the count so far.
    std::error_code unreadable;
    std::size_t count = 0;
    for (std::filesystem::directory_iterator folder(gvfs_->fuseFolder(), unreadable), end;
         !unreadable && folder != end; folder.increment(unreadable))
        ++count;
    return count;
}

bool SignedInSharingDevice::signedIn() const
{
    const auto read = readNow<Keychain::SessionReadResult, Keychain::SessionUnavailable>(
        [] { return Keychain::readSession(deviceId); });
    // A keyring still unavailable at the second attempt gives false too, just like a missing
    // session.
    return std::holds_alternative<Keychain::Found<Tovrind::Session>>(read);
}

bool SignedInSharingDevice::pinned() const
{
    const auto read = readNow<Keychain::LocalHTTPSCAReadResult, Keychain::Unavailable>(
        [] { return readPinnedAuthority(deviceId); });
    return std::holds_alternative<Keychain::Found<std::vector<std::uint8_t>>>(read);
}

bool SignedInSharingDevice::saved() const
{
    return Config::load(platform::bundle::applicationGroupIdentifier).config.savedDevices().contains(deviceId);
}

}
