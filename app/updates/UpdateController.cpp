/*
 * Ties the update engine to the rest of the application. The user driver reports which version is
 * available, and this class keeps that in memory and in the user defaults and emits changed() for
 * whoever shows it. Checks, start and quit are passed on to the bridge, which shares the same
 * driver.
 */
#include "app/updates/UpdateController.h"

#include "app/updates/TovrinUpdateUserDriver.h"
#include "platform/bundle/Bundle.h"
#include "platform/defaults/UserDefaults.h"
#include "platform/updates/BuildNumber.h"

namespace tovrin::updates {

namespace {

constexpr std::string_view availableVersionKey = "availableUpdateVersion";

}

// The members are initialised in the order they are declared, so userDriver_ is set by the time
// bridge_ receives it.
UpdateController::UpdateController(UpdateEngine engine, std::shared_ptr<TovrinUpdateUserDriver> userDriver)
    : availableUpdateVersion_(storedAvailableUpdateVersion()),
      userDriver_(userDriver ? std::move(userDriver) : std::make_shared<TovrinUpdateUserDriver>()),
      bridge_(std::move(engine), userDriver_)
{
    userDriver_->onAvailabilityChange = [this](std::optional<std::string> version) {
        setAvailableUpdateVersion(std::move(version));
    };
    connect(&bridge_, &UpdaterBridge::canCheckForUpdatesChanged, this, &UpdateController::changed);
}

UpdateController::~UpdateController()
{
    // The driver is shared and may outlive this object, and its callback captures `this`.
    userDriver_->onAvailabilityChange = nullptr;
}

void UpdateController::start()
{
    // exchange returns the old value, so the first call goes on and later ones return.
    if (std::exchange(started_, true))
        return;
    // The lambda holds its own share of the driver, which keeps it alive for a late failure.
    bridge_.start([driver = userDriver_](const platform::updates::UpdaterError& error) { driver->showStartFailure(error); });
}

bool UpdateController::canCheckForUpdates() const
{
    return bridge_.canCheckForUpdates();
}

void UpdateController::checkForUpdates()
{
    if (bridge_.canCheckForUpdates())
        bridge_.checkForUpdates();
    else if (auto* window = userDriver_->windowController())
        window->bringToFront();
}

void UpdateController::applicationWillTerminate()
{
    bridge_.applicationWillTerminate();
}

void UpdateController::setAvailableUpdateVersion(std::optional<std::string> version)
{
    auto defaults = platform::defaults::UserDefaults::standard();
    if (version)
        defaults.setString(availableVersionKey, *version);
    else
        defaults.remove(availableVersionKey);
    // exchange hands back the old value while the member already has the new one, so the signal
    // goes out only on a real change, after the defaults are written.
    if (std::exchange(availableUpdateVersion_, std::move(version)) != availableUpdateVersion_)
        emit changed();
}

std::optional<std::string> UpdateController::storedAvailableUpdateVersion()
{
    using platform::updates::parseBuildNumber;
    auto defaults = platform::defaults::UserDefaults::standard();
    const auto stored = defaults.string(availableVersionKey);
    const auto storedBuild = stored ? parseBuildNumber(*stored) : std::nullopt;
    // A missing bundle version is read as an empty string.
    const auto bundleBuild = parseBuildNumber(platform::bundle::Bundle::main().info("CFBundleVersion").value_or(""));
    // With build 410 running, a stored 412 is kept; once 412 itself runs it is no longer newer and
    // the key goes. A number that can't be parsed also drops it.
    if (storedBuild && bundleBuild && *bundleBuild < *storedBuild)
        return stored;
    defaults.remove(availableVersionKey);
    return std::nullopt;
}

std::string UpdateController::currentVersionText()
{
    return platform::bundle::Bundle::main().info("CFBundleShortVersionString").value_or("this version");
}

}
