/*
 * Plays update steps on a UserDriver at the test's command and collects what the driver answers.
 * The step methods call the driver directly, and where an answer is expected they pass a callback,
 * mostly from counting() or choosing(), that writes to answers_ under the mutex. The driver is
 * called without that mutex held, so it may answer from inside the call. No order of steps is
 * enforced here; the test has to choose a sensible one.
 */
#include "tests/support/ScriptedUpdater.h"

namespace tovrin::testing {

using namespace platform::updates;

ScriptedUpdater::ScriptedUpdater(std::shared_ptr<UserDriver> driver) : driver_(std::move(driver)) {}

void ScriptedUpdater::start()
{
    // The failure is kept, so starts go on failing until the test clears it, and no permission is
    // asked for.
    if (startFailure)
        throw *startFailure;
    driver_->onPermissionRequest(Once<bool>([this](bool automaticChecks) {
        std::lock_guard lock(mutex_);
        answers_.automaticChecks = automaticChecks;
    }));
}

bool ScriptedUpdater::canCheckForUpdates() const
{
    return canCheck;
}

void ScriptedUpdater::observeCanCheckForUpdates(std::function<void()>) {}

void ScriptedUpdater::checkForUpdates()
{
    {
        std::lock_guard lock(mutex_);
        ++userChecks_;
    }
    // A check turned away by canCheck has still been counted above.
    if (canCheck)
        driver_->onUserInitiatedCheck(counting(&Answers::cancellations));
}

void ScriptedUpdater::applicationWillTerminate()
{
    std::lock_guard lock(mutex_);
    ++terminations_;
}

Once<> ScriptedUpdater::counting(std::size_t Answers::*counter)
{
    // The member pointer picks the counter: given &Answers::cancellations, the callback adds one
    // to answers_.cancellations. It captures this, so the updater must still be alive when the
    // driver answers.
    return Once<>([this, counter] {
        std::lock_guard lock(mutex_);
        ++(answers_.*counter);
    });
}

Once<ScriptedUpdater::UserUpdateChoice> ScriptedUpdater::choosing()
{
    // Choices are appended, so those given for findUpdate() and readyToInstall() stay apart, in
    // the order they arrived.
    return Once<UserUpdateChoice>([this](UserUpdateChoice choice) {
        std::lock_guard lock(mutex_);
        answers_.choices.push_back(choice);
    });
}

void ScriptedUpdater::findUpdate(const UpdateItem& item, UpdateState state)
{
    driver_->onUpdateFound(item, state, choosing());
}

void ScriptedUpdater::findNoUpdate(const UpdateNotFoundError& error)
{
    driver_->onUpdateNotFound(error, counting(&Answers::acknowledgements));
}

// Shares its counter with findNoUpdate() and installed(), so the number alone does not tell which
// of them was acknowledged.
void ScriptedUpdater::fail(const UpdaterError& error)
{
    driver_->onUpdaterError(error, counting(&Answers::acknowledgements));
}

void ScriptedUpdater::startDownload()
{
    driver_->onDownloadStarted(counting(&Answers::cancellations));
}

void ScriptedUpdater::announceLength(std::uint64_t length)
{
    driver_->onDownloadExpectedLength(length);
}

void ScriptedUpdater::receive(std::uint64_t length)
{
    driver_->onDownloadProgress(length);
}

void ScriptedUpdater::startExtraction()
{
    driver_->onExtractionStarted();
}

void ScriptedUpdater::extract(double fraction)
{
    driver_->onExtractionProgress(fraction);
}

void ScriptedUpdater::readyToInstall()
{
    driver_->onReadyToInstall(choosing());
}

void ScriptedUpdater::install(bool applicationTerminated)
{
    // A retry may come any number of times, so it is no Once.
    driver_->onInstalling(applicationTerminated, [this] {
        std::lock_guard lock(mutex_);
        ++answers_.retries;
    });
}

void ScriptedUpdater::installed(bool relaunched)
{
    driver_->onUpdateInstalled(relaunched, counting(&Answers::acknowledgements));
}

void ScriptedUpdater::bringToFront()
{
    driver_->onBringToFront();
}

void ScriptedUpdater::dismiss()
{
    driver_->onDismissInstallation();
}

ScriptedUpdater::Answers ScriptedUpdater::answers() const
{
    std::lock_guard lock(mutex_);
    return answers_;
}

std::size_t ScriptedUpdater::userChecks() const
{
    std::lock_guard lock(mutex_);
    return userChecks_;
}

std::size_t ScriptedUpdater::terminations() const
{
    std::lock_guard lock(mutex_);
    return terminations_;
}

}
