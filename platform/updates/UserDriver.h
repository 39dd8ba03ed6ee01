#pragma once

#include "platform/updates/Once.h"
#include "platform/updates/UpdateItem.h"
#include "platform/updates/UpdaterError.h"

#include <cstdint>
#include <functional>
#include <optional>

namespace tovrin::platform::updates {

// The user's answer to a found update or to the ready-to-install step. Skipping a version is
// never offered.
enum class UserUpdateChoice { install, dismiss };

enum class UpdateStage { notDownloaded, downloaded, installing };

struct UpdateState {
    bool userInitiated = false;
    UpdateStage stage = UpdateStage::notDownloaded;
};

// Why a check found nothing newer, with the feed's newest item.
class UpdateNotFoundError : public UpdaterError {
public:
    enum Reason : int { unknown = 0, onLatestVersion = 1, onNewerThanLatestVersion = 2 };

    UpdateNotFoundError(const std::string& description, std::string recoverySuggestion, Reason reason,
                        std::optional<UpdateItem> latestItem)
        : UpdaterError(description, std::move(recoverySuggestion)), reason_(reason), latestItem_(std::move(latestItem))
    {
    }

    Reason reason() const { return reason_; }
    const std::optional<UpdateItem>& latestItem() const { return latestItem_; }

private:
    Reason reason_;
    std::optional<UpdateItem> latestItem_;
};

// Every step of an update that concerns the user. The updater calls these on its own executor
// and goes on only when a handed-in reply, acknowledgement or cancellation acts; each acts at
// most once, and one that acts after the installation was dismissed is ignored.
class UserDriver {
public:
    virtual ~UserDriver() = default;

    // Whether checks may run in the background; asked once, before the first one.
    virtual void onPermissionRequest(Once<bool> reply) = 0;
    virtual void onUserInitiatedCheck(Once<> cancellation) = 0;
    virtual void onUpdateFound(const UpdateItem& item, UpdateState state, Once<UserUpdateChoice> reply) = 0;
    virtual void onUpdateNotFound(const UpdateNotFoundError& error, Once<> acknowledgement) = 0;
    virtual void onUpdaterError(const UpdaterError& error, Once<> acknowledgement) = 0;
    virtual void onDownloadStarted(Once<> cancellation) = 0;
    // 0: the size is not known.
    virtual void onDownloadExpectedLength(std::uint64_t length) = 0;
    // The bytes of one more piece of the download.
    virtual void onDownloadProgress(std::uint64_t length) = 0;
    virtual void onExtractionStarted() = 0;
    // 0 to 1.
    virtual void onExtractionProgress(double fraction) = 0;
    virtual void onReadyToInstall(Once<UserUpdateChoice> reply) = 0;
    // `retry` may act any number of times.
    virtual void onInstalling(bool applicationTerminated, std::function<void()> retry) = 0;
    virtual void onUpdateInstalled(bool relaunched, Once<> acknowledgement) = 0;
    virtual void onBringToFront() = 0;
    // The update has ended, whatever its outcome.
    virtual void onDismissInstallation() = 0;
};

}
