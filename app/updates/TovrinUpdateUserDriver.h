#pragma once

#include "app/updates/UpdateWindowController.h"
#include "platform/updates/UserDriver.h"

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>

namespace tovrin::updates {

// Shows each step of an update in the one "Software Update" window and answers the engine
// through the replies it hands in. GUI thread only: the bridge brings the engine's calls here.
class TovrinUpdateUserDriver final : public platform::updates::UserDriver {
public:
    // The window's view comes from `makeView` (the QML window by default); links and
    // information pages open through `openURL` (the desktop's browser by default).
    explicit TovrinUpdateUserDriver(UpdateWindowController::ViewFactory makeView = {},
                                    UpdateWindowController::OpenURL openURL = {});
    ~TovrinUpdateUserDriver() override;

    // Told the machine version of a found update, or nothing when none is available any more.
    std::function<void(std::optional<std::string>)> onAvailabilityChange;

    // The "Software Update is unavailable" window, when the engine could not start.
    void showStartFailure(const platform::updates::UpdaterError& error);

    void onPermissionRequest(platform::updates::Once<bool> reply) override;
    void onUserInitiatedCheck(platform::updates::Once<> cancellation) override;
    void onUpdateFound(const platform::updates::UpdateItem& item, platform::updates::UpdateState state,
                       platform::updates::Once<platform::updates::UserUpdateChoice> reply) override;
    void onUpdateNotFound(const platform::updates::UpdateNotFoundError& error,
                          platform::updates::Once<> acknowledgement) override;
    void onUpdaterError(const platform::updates::UpdaterError& error, platform::updates::Once<> acknowledgement) override;
    void onDownloadStarted(platform::updates::Once<> cancellation) override;
    void onDownloadExpectedLength(std::uint64_t length) override;
    void onDownloadProgress(std::uint64_t length) override;
    void onExtractionStarted() override;
    void onExtractionProgress(double fraction) override;
    void onReadyToInstall(platform::updates::Once<platform::updates::UserUpdateChoice> reply) override;
    void onInstalling(bool applicationTerminated, std::function<void()> retry) override;
    void onUpdateInstalled(bool relaunched, platform::updates::Once<> acknowledgement) override;
    void onBringToFront() override;
    void onDismissInstallation() override;

    // The window while a step is shown; null between updates.
    UpdateWindowController* windowController() const { return windowController_.get(); }

private:
    void presentWindow(UpdateWindowStep step);
    void reportAvailability(std::optional<std::string> version) const;
    void updateDownloadProgress();
    // "Version …" of the update under way, for the download and extraction steps.
    std::string updateMessage() const;

    UpdateWindowController::ViewFactory makeView_;
    UpdateWindowController::OpenURL openURL_;
    // Goes with the driver, so that a window still open at exit closes with the application.
    std::unique_ptr<UpdateWindowController> windowController_;
    std::optional<std::string> updateVersion_;
    std::uint64_t expectedDownloadLength_ = 0;
    std::uint64_t receivedDownloadLength_ = 0;
};

}
