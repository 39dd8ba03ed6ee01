/*
 * Turns the update engine's calls into steps of one window and carries the user's answers back.
 * Most methods build a step with the helpers below, put the engine's reply into its buttons and,
 * where it can be closed, its close action, and hand it to presentWindow. Progress calls only move
 * the bar of the step already on screen. A found update leaves its version behind for the download
 * and extraction steps to name. onDismissInstallation gives the window up, and the next step then
 * makes a new one.
 */
#include "app/updates/TovrinUpdateUserDriver.h"

#include "app/updates/UpdateController.h"
#include "app/updates/UpdateWindowView.h"
#include "app/updates/WebAddress.h"
#include "platform/defaults/UserDefaults.h"

#include <QDesktopServices>
#include <QUrl>

namespace tovrin::updates {

namespace {

using platform::updates::Once;
using platform::updates::UpdateStage;
using platform::updates::UserUpdateChoice;
using Key = UpdateWindowButton::Key;

// Holds the machine version last put before the user, so that a background check in a later launch
// doesn't show the same update again.
constexpr std::string_view presentedVersionKey = "automaticallyPresentedUpdateVersion";

// An empty text becomes no message at all, so the step doesn't carry a blank one.
std::optional<std::string> messageOf(const std::string& text)
{
    return text.empty() ? std::nullopt : std::optional(text);
}

UpdateWindowButton okButton(std::function<void()> action)
{
    return {.title = "OK", .key = Key::returnKey, .disablesAfterAction = true, .action = std::move(action)};
}

UpdateWindowButton cancelButton(Once<> cancellation)
{
    return {.title = "Cancel", .key = Key::escape, .disablesAfterAction = true, .action = std::move(cancellation)};
}

// A step without notes or a close button; closable steps add theirs.
UpdateWindowStep step(std::string title, std::optional<std::string> message, UpdateProgress progress,
                      std::vector<UpdateWindowButton> buttons, std::optional<int> height)
{
    UpdateWindowStep step;
    step.title = std::move(title);
    step.message = std::move(message);
    step.progress = progress;
    step.buttons = std::move(buttons);
    step.height = height;
    return step;
}

// Marks the step as closable and sets what closing does in one go. Callers pass the same reply as
// a button's, so the engine gets an answer whichever way the user leaves.
UpdateWindowStep closableStep(UpdateWindowStep step, std::function<void()> closeAction)
{
    step.closable = true;
    step.closeAction = std::move(closeAction);
    return step;
}

// Notes make the window as tall as its content.
void withNotes(UpdateWindowStep& step, std::optional<ReleaseNotes> notes, const std::string& displayVersion)
{
    // Without notes the step keeps the fixed height its caller gave it.
    if (!notes)
        return;
    step.notes = std::move(notes);
    step.notesTitle = "What’s New in " + displayVersion;
    step.height = std::nullopt;
}

void openInBrowser(const std::string& url)
{
    QDesktopServices::openUrl(QUrl(QString::fromStdString(url)));
}

}

// An empty function stands for the default, so both members can be called without a check later
// on.
TovrinUpdateUserDriver::TovrinUpdateUserDriver(UpdateWindowController::ViewFactory makeView,
                                               UpdateWindowController::OpenURL openURL)
    : makeView_(makeView ? std::move(makeView) : UpdateWindowView::factory()),
      openURL_(openURL ? std::move(openURL) : openInBrowser)
{
}

TovrinUpdateUserDriver::~TovrinUpdateUserDriver() = default;

void TovrinUpdateUserDriver::presentWindow(UpdateWindowStep step)
{
    // The controller is made on the first step and reused by those that follow, so they replace
    // each other in one window.
    if (!windowController_)
        windowController_ = std::make_unique<UpdateWindowController>(makeView_, openURL_);
    windowController_->present(std::move(step));
}

void TovrinUpdateUserDriver::reportAvailability(std::optional<std::string> version) const
{
    // The callback may be empty: its owner can clear it while the driver lives on, and calling an
    // empty std::function throws.
    if (onAvailabilityChange)
        onAvailabilityChange(std::move(version));
}

void TovrinUpdateUserDriver::showStartFailure(const platform::updates::UpdaterError& error)
{
    // No engine reply exists here, so the button dismisses the window itself.
    presentWindow(step("Software Update is unavailable", error.localizedDescription(), UpdateProgress::none(),
                       {okButton([this] { onDismissInstallation(); })}, 250));
}

void TovrinUpdateUserDriver::onPermissionRequest(Once<bool> reply)
{
    // Answers yes straight away, without showing a window.
    reply(true);
}

void TovrinUpdateUserDriver::onUserInitiatedCheck(Once<> cancellation)
{
    presentWindow(step("Checking for updates…", "Looking for a newer version of Tovrin.", UpdateProgress::indeterminate(),
                       {cancelButton(std::move(cancellation))}, 232));
}

void TovrinUpdateUserDriver::onUpdateFound(const platform::updates::UpdateItem& item, platform::updates::UpdateState state,
                                           Once<UserUpdateChoice> reply)
{
    updateVersion_ = item.shortVersion;
    // Comes before the early return below, so the availability is reported even when no window
    // opens for this version.
    reportAvailability(item.version);
    auto defaults = platform::defaults::UserDefaults::standard();
    // Only a check the user didn't start stays quiet. If version 412 was shown before, a
    // background find of 412 is answered with dismiss, while 413, or a check by the user, opens
    // the window.
    if (!state.userInitiated && defaults.string(presentedVersionKey) == item.version) {
        reply(UserUpdateChoice::dismiss);
        return;
    }
    // Also recorded for a check the user started, so later background finds of that version stay
    // quiet.
    defaults.setString(presentedVersionKey, item.version);

    // Both lambdas hold their own copy of the reply, as the buttons run long after this call has
    // returned.
    const auto install = [reply] { reply(UserUpdateChoice::install); };
    const auto dismiss = [reply] { reply(UserUpdateChoice::dismiss); };
    UpdateWindowButton primary{.title = "Install Update", .key = Key::returnKey, .disablesAfterAction = true, .action = install};
    if (item.informationOnly) {
        primary.title = "Learn More…";
        // There is nothing to install for such an item: the page opens if its address passes
        // isWebAddress, and the engine is told dismiss either way. The address and the opener are
        // captured by value, so the action needs neither the item nor the driver.
        primary.action = [dismiss, url = item.informationURL, open = openURL_] {
            if (url && isWebAddress(*url))
                open(*url);
            dismiss();
        };
    } else if (state.stage != UpdateStage::notDownloaded) {
        primary.title = "Install and Relaunch";
    }
    // The reply is dismiss under both titles; the title only tells the user what follows from it
    // at this stage.
    const UpdateWindowButton secondary{.title = state.stage == UpdateStage::installing ? "Install on Quit" : "Not Now",
                                       .key = Key::escape,
                                       .disablesAfterAction = true,
                                       .action = dismiss};
    auto found = closableStep(step("Version " + item.shortVersion + " is available.",
                                   "You’re currently using version " + UpdateController::currentVersionText() + ".",
                                   UpdateProgress::none(), {secondary, primary}, 228),
                              dismiss);
    // Has to follow step(), because notes replace the fixed height of 228 with none.
    withNotes(found, releaseNotes(item), item.shortVersion);
    presentWindow(std::move(found));
}

void TovrinUpdateUserDriver::onUpdateNotFound(const platform::updates::UpdateNotFoundError& error, Once<> acknowledgement)
{
    // Nothing was found, so a version reported earlier no longer counts as available.
    reportAvailability(std::nullopt);
    auto notFound = closableStep(step(error.localizedDescription(), messageOf(error.localizedRecoverySuggestion()),
                                      UpdateProgress::none(), {okButton(acknowledgement)}, 250),
                                 acknowledgement);
    // Notes are added only when the user already has the latest version and the error carries that
    // item; for other reasons the message stands alone.
    if (const auto& latest = error.latestItem();
        error.reason() == platform::updates::UpdateNotFoundError::onLatestVersion && latest)
        withNotes(notFound, releaseNotes(*latest), latest->shortVersion);
    presentWindow(std::move(notFound));
}

void TovrinUpdateUserDriver::onUpdaterError(const platform::updates::UpdaterError& error, Once<> acknowledgement)
{
    presentWindow(closableStep(step(error.localizedDescription(), messageOf(error.localizedRecoverySuggestion()),
                                    UpdateProgress::none(), {okButton(acknowledgement)}, 250),
                               acknowledgement));
}

std::string TovrinUpdateUserDriver::updateMessage() const
{
    // The fallback serves a step that comes before this driver has been told of a found update.
    return updateVersion_ ? "Version " + *updateVersion_ : "The latest version of Tovrin";
}

void TovrinUpdateUserDriver::onDownloadStarted(Once<> cancellation)
{
    // Both counts start afresh; otherwise the bytes of an earlier download would count towards
    // this one.
    expectedDownloadLength_ = 0;
    receivedDownloadLength_ = 0;
    presentWindow(step("Downloading update…", updateMessage(), UpdateProgress::indeterminate(),
                       {cancelButton(std::move(cancellation))}, 232));
}

void TovrinUpdateUserDriver::onDownloadExpectedLength(std::uint64_t length)
{
    // Bytes that came before the length was known are already counted, so the bar starts at the
    // right place.
    expectedDownloadLength_ = length;
    updateDownloadProgress();
}

void TovrinUpdateUserDriver::onDownloadProgress(std::uint64_t length)
{
    // The length is that of the newest chunk, not a running total, hence the addition.
    receivedDownloadLength_ += length;
    updateDownloadProgress();
}

void TovrinUpdateUserDriver::updateDownloadProgress()
{
    if (!windowController_)
        return;
    // An expected length of 0 means unknown and keeps the bar moving without a value, which also
    // avoids dividing by zero. With 500 of 2000 bytes received the value is 0.25.
    windowController_->setProgress(
        expectedDownloadLength_ > 0
            ? UpdateProgress::determinate(double(receivedDownloadLength_) / double(expectedDownloadLength_))
            : UpdateProgress::indeterminate());
}

void TovrinUpdateUserDriver::onExtractionStarted()
{
    // The step has no buttons and no close action, so the user can't cancel from here.
    presentWindow(step("Preparing update…", updateMessage(), UpdateProgress::indeterminate(), {}, 232));
}

void TovrinUpdateUserDriver::onExtractionProgress(double fraction)
{
    if (windowController_)
        windowController_->setProgress(UpdateProgress::determinate(fraction));
}

void TovrinUpdateUserDriver::onReadyToInstall(Once<UserUpdateChoice> reply)
{
    // Neither button has the Escape key and the step isn't closable, so the user has to pick one.
    // "Install on Quit" answers dismiss.
    presentWindow(step("Tovrin is ready to update", "Tovrin will quit, install the update, and reopen.", UpdateProgress::none(),
                       {{.title = "Install on Quit",
                         .key = Key::none,
                         .disablesAfterAction = true,
                         .action = [reply] { reply(UserUpdateChoice::dismiss); }},
                        {.title = "Install and Relaunch",
                         .key = Key::returnKey,
                         .disablesAfterAction = true,
                         .action = [reply] { reply(UserUpdateChoice::install); }}},
                       228));
}

void TovrinUpdateUserDriver::onInstalling(bool applicationTerminated, std::function<void()> retry)
{
    std::vector<UpdateWindowButton> buttons;
    // Trying again makes sense only while the application still runs. The button stays enabled
    // because one attempt may not be enough.
    if (!applicationTerminated)
        buttons.push_back({.title = "Try Again", .key = Key::returnKey, .disablesAfterAction = false, .action = std::move(retry)});
    presentWindow(step("Installing update…",
                       applicationTerminated ? "Tovrin will reopen when the update is complete." : "Waiting for Tovrin to quit.",
                       UpdateProgress::indeterminate(), std::move(buttons), 232));
}

void TovrinUpdateUserDriver::onUpdateInstalled(bool relaunched, Once<> acknowledgement)
{
    reportAvailability(std::nullopt);
    // After a relaunch the engine gets its acknowledgement at once and no window opens.
    if (relaunched) {
        acknowledgement();
        return;
    }
    presentWindow(closableStep(step("Tovrin was updated", "The update was installed successfully.", UpdateProgress::none(),
                                    {okButton(acknowledgement)}, 228),
                               acknowledgement));
}

void TovrinUpdateUserDriver::onBringToFront()
{
    if (windowController_)
        windowController_->bringToFront();
}

void TovrinUpdateUserDriver::onDismissInstallation()
{
    if (!windowController_)
        return;
    // release() empties the member at once, so a step presented before the deferred deletion gets
    // a new controller instead of the dying one.
    windowController_->dismiss();
    // Later: a button of the window may be what dismisses it.
    windowController_.release()->deleteLater();
}

}
