/*
 * Brings up a signed-in device with its shares in dependency order: the network namespace, the
 * session bus check, smbd, gvfs, the secret service, then the simulated device. After that it
 * writes what a launch reads: the saved device, its CA and its session, all under one device id.
 * The queries read those same stores and the FUSE folder back, so they see what the application
 * changed. A step that fails returns null, and the half-built setup takes down what it had
 * started, last member first.
 */
#include "bench/app/interface/SignedInSharingDevice.h"

#include "kit/api/sessions/Keychain.h"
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
#include <vector>

namespace tovrin::bench {

namespace {

constexpr const char* deviceId = "quit-benchmark-device";
const std::string host = "127.0.0.1";

}

// A device at 127.0.0.1 on its own ports 443 and 80, which offers the shares smbd serves on port
// 445.
struct SignedInSharingDevice::Device {
    // The identity carries the id under which the device is saved, so the launch finds the device
    // it expects at this address.
    Device(const testing::SambaShareServer& server, const std::vector<std::string>& shares)
    {
        testing::answerIdentity(device, {.id = deviceId});
        testing::answerAsSharingDevice(accounts, server, shares, host);
    }

    testing::SimulatedDevice device{{.names = {host}, .httpsPort = 443, .httpPort = 80}};
    // Declared after the device because it is constructed from it; members initialise in
    // declaration order.
    testing::SimulatedAccounts accounts{device};
};

// A nested class cannot be forward-declared from outside its own, so the header names this wrapper
// instead of the namespace's Stay.
struct SignedInSharingDevice::Inside {
    explicit Inside(const testing::NetworkNamespace& space) : stay(space) {}
    testing::NetworkNamespace::Stay stay;
};

// Defaulted here because the unique_ptr members need complete types to be destroyed, and the
// header only declares them.
SignedInSharingDevice::SignedInSharingDevice() = default;
SignedInSharingDevice::~SignedInSharingDevice() = default;

std::unique_ptr<SignedInSharingDevice> SignedInSharingDevice::start(std::size_t shareCount, std::string& whyNot)
{
    // The constructor is private, which rules out make_unique.
    std::unique_ptr<SignedInSharingDevice> setup(new SignedInSharingDevice());
    setup->space_ = testing::NetworkNamespace::create(whyNot);
    if (!setup->space_)
        return nullptr;
    // Entered before any server starts, so that the fixed ports 445, 443 and 80 are the
    // namespace's own and cannot clash with the machine's.
    setup->inside_ = std::make_unique<Inside>(*setup->space_);
    if (!testing::PrivateSessionBus::shared().running()) {
        whyNot = testing::PrivateSessionBus::shared().failure();
        return nullptr;
    }
    std::vector<std::string> shares;
    for (std::size_t index = 0; index < shareCount; ++index)
        shares.push_back("Share" + std::to_string(index));
    setup->server_ = testing::SambaShareServer::start(shares, whyNot, 445);
    if (!setup->server_)
        return nullptr;
    setup->gvfs_ = testing::GvfsSession::start(testing::GvfsSession::Fuse::mounted, whyNot);
    if (!setup->gvfs_)
        return nullptr;
    setup->keyring_ = std::make_unique<testing::PrivateSecretService>();
    if (!setup->keyring_->running()) {
        whyNot = setup->keyring_->failure();
        return nullptr;
    }
    setup->device_ = std::make_unique<Device>(*setup->server_, shares);
    Config::load(platform::bundle::applicationGroupIdentifier).config.save(testing::savedDevice(deviceId, "Tovrin", host));
    testing::runOnOwnLoop(Keychain::addLocalHTTPSCAIfAbsent(setup->device_->device.authority().der(), deviceId));
    const auto now = std::chrono::duration_cast<std::chrono::milliseconds>(
                         std::chrono::system_clock::now().time_since_epoch()).count();
    // The time passed is an hour ahead in milliseconds: 60 × 60 × 1000 = 3,600,000.
    testing::runOnOwnLoop(Keychain::setSession(setup->device_->accounts.signIn(deviceId, "7", now + 3'600'000), deviceId));
    return setup;
}

std::size_t SignedInSharingDevice::sharesShown() const
{
    std::error_code unreadable;
    std::size_t count = 0;
    // The error_code forms do not throw: a folder that cannot be opened counts as 0, and an error
    // midway ends the count at what was reached.
    for (std::filesystem::directory_iterator folder(gvfs_->fuseFolder(), unreadable), end;
         !unreadable && folder != end; folder.increment(unreadable))
        ++count;
    return count;
}

bool SignedInSharingDevice::signedIn() const
{
    return testing::runOnOwnLoop(Keychain::readSession(deviceId)).session().has_value();
}

bool SignedInSharingDevice::saved() const
{
    return Config::load(platform::bundle::applicationGroupIdentifier).config.savedDevices().contains(deviceId);
}

}
