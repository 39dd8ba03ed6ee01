/*
 * Carries an update from the feed check through download, signature check and extraction to the
 * request for the install helper. The check, the download and the extraction each run as a
 * coroutine in work_ and report to a step on the updater, which calls the driver; the driver's
 * answer starts what comes next or dismisses the update. updateNumber_ ties coroutines and answers
 * to one update, so late ones are dropped, and busy_ keeps a second check from starting. Slow file
 * work runs on a serial queue. start() must come first, as it sets the key, session and schedule.
 */
#include "platform/updates/Updater.h"

#include "core/Base64.h"
#include "core/CancellationError.h"
#include "core/Clock.h"
#include "core/DispatchQueue.h"
#include "platform/bundle/Bundle.h"
#include "platform/http/Session.h"
#include "platform/log/Logger.h"
#include "platform/updates/ArchiveDownload.h"
#include "platform/updates/ArchiveExtraction.h"
#include "platform/updates/BuildManifest.h"
#include "platform/updates/BuildNumber.h"
#include "platform/updates/EdSignature.h"
#include "platform/updates/Feed.h"
#include "platform/updates/InstallHelperLaunch.h"
#include "platform/updates/InstallLock.h"
#include "platform/updates/InstallMarker.h"

#include <chrono>
#include <cstdlib>

namespace tovrin::platform::updates {

namespace fs = std::filesystem;

namespace {

const log::Logger logger("com.tovrin.mac", "Updates");

constexpr auto firstCheckDelay = std::chrono::seconds(60);
constexpr auto checkInterval = std::chrono::hours(24);

// Hashing a large archive blocks, so it runs here rather than on the main loop.
const DispatchQueue& verificationQueue()
{
    // Serial, so the clean-up queued by start(), the signature checks and the extractions never
    // overlap.
    static const DispatchQueue queue = DispatchQueue::serial("com.tovrin.app.update-verification");
    return queue;
}

constexpr std::string_view stagingPrefix = ".staging-";

// What earlier extractions left in `versions`. Only one update is prepared at a time, and a
// start comes before any, so no staging folder but the one being written is still wanted; while
// another writer of the installation (a helper, scripts/install) works, they are left to it.
void removeStagingFolders(const InstallRoot& root)
{
    const auto lock = InstallLock::ifFree(root);
    if (!lock)
        return;
    std::error_code error;
    for (const auto& entry : fs::directory_iterator(root.versions(), error))
        if (entry.path().filename().string().starts_with(stagingPrefix))
            fs::remove_all(entry.path(), error);
}

// A folder of its own for each extraction, so the folder remembered for installing on quit is
// never one that an extraction is still writing.
fs::path freshStaging(const InstallRoot& root, std::int64_t build)
{
    fs::create_directories(root.versions());
    // This must come before mkdtemp: the new folder bears the same prefix and would be removed
    // too.
    removeStagingFolders(root);
    // Build 42 gives `.staging-42-XXXXXX`, whose last six characters mkdtemp replaces in place to
    // make a name not yet taken.
    std::string path = (root.versions() / (std::string(stagingPrefix) + std::to_string(build) + "-XXXXXX")).string();
    if (!::mkdtemp(path.data()))
        throw fs::filesystem_error("cannot make a staging folder", path, std::error_code(errno, std::generic_category()));
    return path;
}

UpdateNotFoundError notFound(const FeedChoice& choice, std::int64_t runningBuild)
{
    const std::string shortVersion = bundle::Bundle::main().info("CFBundleShortVersionString").value_or("this version");
    // With build 50 running and 48 the latest in the feed, the user is told that the running
    // version is newer. With 50 in the feed it is the latest, and with no latest item the reason
    // is unknown.
    if (choice.latest && choice.latest->build < runningBuild)
        return UpdateNotFoundError("You’re up to date!", "You’re using a newer version of Tovrin than the latest one available.",
                                   UpdateNotFoundError::onNewerThanLatestVersion, choice.latest);
    return UpdateNotFoundError("You’re up to date!", "Tovrin " + shortVersion + " is currently the newest version available.",
                               choice.latest ? UpdateNotFoundError::onLatestVersion : UpdateNotFoundError::unknown,
                               choice.latest);
}

}

std::shared_ptr<Updater> Updater::make(asio::any_io_executor executor,
                                       std::expected<UpdateConfiguration, std::string> configuration,
                                       std::shared_ptr<UserDriver> driver, UpdaterHost host,
                                       std::shared_ptr<http::SessionDelegate> trust, ExtractionObserver whileExtracting)
{
    return std::make_shared<Updater>(std::move(executor), std::move(configuration), std::move(driver), std::move(host),
                                     std::move(trust), std::move(whileExtracting));
}

Updater::Updater(asio::any_io_executor executor, std::expected<UpdateConfiguration, std::string> configuration,
                 std::shared_ptr<UserDriver> driver, UpdaterHost host, std::shared_ptr<http::SessionDelegate> trust,
                 ExtractionObserver whileExtracting)
    : executor_(std::move(executor)), configuration_(std::move(configuration)), driver_(std::move(driver)),
      host_(std::move(host)), trust_(std::move(trust)), whileExtracting_(std::move(whileExtracting))
{
}

Updater::~Updater()
{
    // The coroutines hold the updater only weakly, so they do not keep it alive; they are
    // cancelled here before the session they use.
    if (schedule_)
        schedule_->cancel();
    endWork();
    if (session_)
        session_->invalidateAndCancel();
}

// With no configuration, or a bundle version that does not parse, updates stay off: started_ is
// set, but canCheckForUpdates() remains false. A key that is not base64 of the right length throws
// before started_ is set.
void Updater::start()
{
    if (started_)
        return;
    if (configuration_) {
        const auto build = parseBuildNumber(bundle::Bundle::main().info("CFBundleVersion").value_or(""));
        if (!build)
            configuration_ = std::unexpected("the bundle's version is not a build number");
        else
            runningBuild_ = *build;
    }
    if (!configuration_) {
        logger.notice("Software updates are off: %{public}s", configuration_.error());
        started_ = true;
        return;
    }
    auto key = decodeStrictBase64(configuration_->publicEDKey);
    if (!key || key->size() != edPublicKeyLength)
        throw UpdaterError("The update configuration of this build is not valid.",
                           "Its key for update signatures is not a base64 ed25519 public key.");
    publicKey_ = std::move(*key);
    started_ = true;
    // Queued before any extraction or download, which could otherwise lose its folder to it.
    verificationQueue().async([root = configuration_->installRoot] {
        removeStagingFolders(root);
        removePartialDownloads();
    });
    session_ = http::Session::make(executor_, http::SessionConfiguration{}, trust_);
    // The answer is posted to the executor, so automaticChecks_ changes there and not inside the
    // driver's call; it is dropped if the updater is gone by then.
    driver_->onPermissionRequest(Once<bool>([weak = weak_from_this(), executor = executor_](bool automaticChecks) {
        asio::post(executor, [weak, automaticChecks] {
            if (auto self = weak.lock())
                self->automaticChecks_ = automaticChecks;
        });
    }));
    schedule_.emplace(executor_, runSchedule(weak_from_this()));
    // The helper of the last update left its result; it is told once.
    if (auto marker = InstallMarker::take(configuration_->installRoot)) {
        // Telling the result counts as an update of its own: busy until it is dismissed, and with
        // a new number, without which its answer would not be accepted.
        setBusy(true);
        ++updateNumber_;
        const auto dismissing = [](Updater& self) { self.dismiss(); };
        // Installed or refused, the archive is done with: a next try downloads it afresh.
        if (const auto build = parseBuildNumber(marker->build)) {
            std::error_code ignored;
            std::filesystem::remove_all(downloadDirectory(*build), ignored);
        }
        if (marker->failure.empty())
            driver_->onUpdateInstalled(marker->relaunched, answer<>(dismissing));
        else
            driver_->onUpdaterError(
                UpdaterError(marker->failure, marker->advice.empty() ? "Please try again later." : marker->advice),
                answer<>(dismissing));
    }
}

bool Updater::canCheckForUpdates() const
{
    return started_ && configuration_ && !busy_;
}

void Updater::observeCanCheckForUpdates(std::function<void()> changed)
{
    canCheckChanged_ = std::move(changed);
}

// The observer is called only when the outcome of canCheckForUpdates() changes, so setting the
// same value again is silent.
void Updater::setBusy(bool busy)
{
    const bool couldCheck = canCheckForUpdates();
    busy_ = busy;
    if (canCheckForUpdates() != couldCheck && canCheckChanged_)
        canCheckChanged_();
}

void Updater::checkForUpdates()
{
    if (canCheckForUpdates())
        beginCheck(true);
}

// An answer acts on this update only: once the update has ended, it is dropped.
template <typename... Arguments, typename Step>
Once<Arguments...> Updater::answer(Step step)
{
    // The number is taken when the answer is made, so updateNumber_ must be raised before that, as
    // beginCheck does. Posting keeps a step from running inside the driver call that made or gave
    // the answer.
    return Once<Arguments...>([weak = weak_from_this(), executor = executor_, number = updateNumber_, step](Arguments... arguments) {
        asio::post(executor, [weak, number, step, ... arguments = std::move(arguments)]() mutable {
            if (auto self = current(weak, number))
                step(*self, std::move(arguments)...);
        });
    });
}

asio::awaitable<void> Updater::runSchedule(std::weak_ptr<Updater> weak)
{
    co_await sleepFor(firstCheckDelay);
    for (;;) {
        // The updater is held only for this test and call; a pointer kept across the sleep would
        // keep it alive for a day. A turn that finds an update under way is skipped, not made up
        // for.
        if (auto self = weak.lock(); self && self->automaticChecks_ == true && !self->busy_)
            self->beginCheck(false);
        co_await sleepFor(checkInterval);
    }
}

void Updater::beginCheck(bool userInitiated)
{
    // Busy and number are set before any answer or coroutine is made: both carry the number, and
    // current() accepts only a busy updater.
    setBusy(true);
    ++updateNumber_;
    if (userInitiated)
        driver_->onUserInitiatedCheck(answer<>([](Updater& self) { self.dismiss(); }));
    work_.emplace(executor_, check(weak_from_this(), updateNumber_, userInitiated));
}

asio::awaitable<void> Updater::check(std::weak_ptr<Updater> weak, std::uint64_t number, bool userInitiated)
{
    // Session and feed URL are copied out so that the updater is not held while the feed loads;
    // whether it still wants the result is asked afterwards through current().
    std::shared_ptr<http::Session> session;
    std::string feedURL;
    if (auto self = weak.lock()) {
        session = self->session_;
        feedURL = self->configuration_->feedURL;
    }
    std::exception_ptr failure;
    std::vector<UpdateItem> items;
    try {
        items = co_await loadFeed(*session, feedURL);
    } catch (const UpdaterError&) {
        // The error is kept for checked() to handle; an exception that is not an UpdaterError
        // leaves the coroutine.
        failure = std::current_exception();
    }
    if (auto self = current(weak, number))
        self->checked(userInitiated, failure, items);
}

// Gives the updater only while it exists, is busy and is still on update `number`. If update 4 is
// dismissed, updateNumber_ becomes 5, and a late result of 4 gets a null pointer.
std::shared_ptr<Updater> Updater::current(const std::weak_ptr<Updater>& weak, std::uint64_t number)
{
    auto self = weak.lock();
    return self && self->busy_ && self->updateNumber_ == number ? self : nullptr;
}

// A scheduled check that fails or finds nothing ends without a word to the driver. One the user
// began is answered, and the updater stays busy until that answer is dismissed. An update that is
// found is shown in both cases.
void Updater::checked(bool userInitiated, std::exception_ptr failure, const std::vector<UpdateItem>& items)
{
    const auto dismissing = [](Updater& self) { self.dismiss(); };
    if (failure) {
        try {
            std::rethrow_exception(failure);
        } catch (const UpdaterError& error) {
            logger.error("Update check failed: %{public}s", error.localizedDescription());
            if (userInitiated)
                driver_->onUpdaterError(error, answer<>(dismissing));
            else
                setBusy(false);
        }
        return;
    }
    const FeedChoice choice = chooseUpdate(items, runningBuild_);
    if (choice.update) {
        // A build downloaded before (its installation never ran) is offered as downloaded; its
        // archive is verified again before it is used.
        const bool downloaded = downloadedArchive(*choice.update).has_value();
        const UpdateState state{.userInitiated = userInitiated,
                                .stage = downloaded ? UpdateStage::downloaded : UpdateStage::notDownloaded};
        driver_->onUpdateFound(*choice.update, state,
                               answer<UserUpdateChoice>([item = *choice.update, downloaded](Updater& self, UserUpdateChoice choice) {
                                   // An information-only item has nothing to fetch, so choosing to
                                   // install it ends the update like the other choices.
                                   if (choice == UserUpdateChoice::install && !item.informationOnly)
                                       self.beginDownload(item, downloaded);
                                   else
                                       self.dismiss();
                               }));
        return;
    }
    if (userInitiated)
        driver_->onUpdateNotFound(notFound(choice, runningBuild_), answer<>(dismissing));
    else
        setBusy(false);
}

void Updater::beginDownload(const UpdateItem& item, bool downloaded)
{
    if (!downloaded)
        driver_->onDownloadStarted(answer<>([](Updater& self) { self.dismiss(); }));
    work_.emplace(executor_, fetch(weak_from_this(), updateNumber_, item, downloaded));
}

asio::awaitable<void> Updater::fetch(std::weak_ptr<Updater> weak, std::uint64_t number, UpdateItem item, bool downloaded)
{
    std::shared_ptr<http::Session> session;
    std::vector<std::uint8_t> publicKey;
    if (auto self = current(weak, number)) {
        session = self->session_;
        publicKey = self->publicKey_;
    }
    // Both callbacks look the updater up again, so progress of a dismissed update does not reach
    // the driver.
    const DownloadProgress progress{
        .expectedLength =
            [weak, number](std::uint64_t length) {
                if (auto self = current(weak, number))
                    self->driver_->onDownloadExpectedLength(length);
            },
        .received =
            [weak, number](std::uint64_t length) {
                if (auto self = current(weak, number))
                    self->driver_->onDownloadProgress(length);
            },
    };
    const auto directory = downloadDirectory(item.build);
    std::filesystem::path archive;
    std::exception_ptr failure;
    try {
        // The archive is looked up again because it may have gone while the user decided. The
        // update then fails, as the driver was told of no download.
        const auto cached = downloaded ? downloadedArchive(item) : std::nullopt;
        if (downloaded && !cached)
            throw UpdaterError("The update could not be downloaded.", "Please try again later.");
        archive = cached ? *cached : co_await downloadArchive(*session, item, directory, progress);
        const bool verified = co_await verificationQueue().run(
            [publicKey, signature = item.edSignature, archive] { return verifyEdSignature(publicKey, signature, archive); });
        if (!verified)
            throw UpdaterError("The update is improperly signed and could not be validated.",
                               "Please try again later or contact the developer.");
    } catch (const UpdaterError&) {
        failure = std::current_exception();
    }
    auto self = current(weak, number);
    // Only a verified archive stays in the cache, and one just downloaded only for an update
    // still under way.
    if (failure || (!self && !downloaded)) {
        std::error_code ignored;
        std::filesystem::remove_all(directory, ignored);
    }
    if (self)
        self->fetched(item, failure, archive);
}

void Updater::fetched(const UpdateItem& item, std::exception_ptr failure, const std::filesystem::path& archive)
{
    if (failure)
        return this->failed(failure);
    driver_->onExtractionStarted();
    // A version prepared before is superseded: until this extraction completes, quitting hands
    // nothing to the install helper.
    staged_.reset();
    // With staged_ empty this withdraws the earlier offer, so it must follow the reset.
    offerAtQuit();
    // A stop once requested cannot be taken back, so with the old source a dismissed update would
    // stop this extraction at once.
    extractionStop_ = std::stop_source();
    work_.emplace(executor_, extract(weak_from_this(), updateNumber_, item, archive, configuration_->installRoot,
                                     runningBuild_, extractionStop_.get_token(), whileExtracting_));
}

// Takes copies of what it needs, since the work on the queue may outlast the updater. The failures
// caught on the queue remove the staging folder, but the archive goes only when it cannot be
// installed.
asio::awaitable<void> Updater::extract(std::weak_ptr<Updater> weak, std::uint64_t number, UpdateItem item,
                                       std::filesystem::path archive, InstallRoot root, std::int64_t runningBuild,
                                       std::stop_token stop, ExtractionObserver observer)
{
    const auto executor = co_await asio::this_coro::executor;
    // The extraction calls this on the verification queue: the driver is reached through the
    // executor, the observer directly.
    const auto progress = [weak, number, executor, observer](double fraction) {
        asio::post(executor, [weak, number, fraction] {
            if (auto self = current(weak, number))
                self->driver_->onExtractionProgress(fraction);
        });
        if (observer)
            observer(fraction);
    };
    std::exception_ptr failure;
    fs::path staging;
    try {
        staging = co_await verificationQueue().run([archive, root, build = item.build, runningBuild, progress, stop] {
            // Declared outside the try so that the handlers can remove it; it is still empty when
            // freshStaging fails, and nothing is removed then.
            fs::path staging;
            try {
                staging = freshStaging(root, build);
                extractArchive(archive, staging, {}, progress, stop);
                requireOfferedBuild(staging, build, runningBuild);
            } catch (const ExtractionWriteError&) {
                // The archive is sound: it stays for the next try, which starts from it.
                std::error_code ignored;
                fs::remove_all(staging, ignored);
                throw;
            } catch (const UpdaterError&) {
                std::error_code ignored;
                fs::remove_all(staging, ignored);
                // An archive that cannot be installed is not kept for another try.
                fs::remove_all(downloadDirectory(build), ignored);
                throw;
            } catch (const fs::filesystem_error& failure) {
                std::error_code ignored;
                fs::remove_all(staging, ignored);
                // A failure to make the folder, such as a missing permission, is thus reported
                // like a failed write, and the archive stays for another try.
                throw ExtractionWriteError(failure.code());
            }
            return staging;
        });
    } catch (const UpdaterError&) {
        failure = std::current_exception();
    } catch (const CancellationError&) {
        // Stopped because the update ended; the extraction removed its folder.
        co_return;
    }
    auto self = current(weak, number);
    // The update ended while the folder was being finished. No step will put it into staged_, so
    // it is removed here.
    if (!self) {
        std::error_code ignored;
        fs::remove_all(staging, ignored);
        co_return;
    }
    // The progress posted before this step runs first, so the driver sees it before the next step.
    asio::post(executor, [weak, number, item, failure, staging] {
        if (auto self = current(weak, number))
            self->extracted(item, failure, staging);
    });
}

void Updater::extracted(const UpdateItem& item, std::exception_ptr failure, const std::filesystem::path& staging)
{
    if (failure)
        return this->failed(failure);
    // From here on the version is offered for installation at quit, and declining does not
    // withdraw it: dismiss() leaves staged_ alone.
    staged_ = StagedUpdate{.build = std::to_string(item.build), .staging = staging};
    offerAtQuit();
    driver_->onReadyToInstall(answer<UserUpdateChoice>([](Updater& self, UserUpdateChoice choice) {
        if (choice == UserUpdateChoice::install)
            self.installNow();
        else
            self.dismiss();
    }));
}

void Updater::installNow()
{
    // Set before offerAtQuit(), which reads it; the request offered by extracted() may still lack
    // the path to relaunch.
    relaunchAfterInstall_ = true;
    offerAtQuit();
    const auto quit = [weak = weak_from_this()] {
        if (auto self = weak.lock(); self && self->host_.quit)
            self->host_.quit();
    };
    // The driver gets `quit` as well, to ask again later; it does nothing once the updater is
    // gone.
    driver_->onInstalling(false, quit);
    quit();
}

void Updater::applicationWillTerminate()
{
    // offerAtQuit() is not called after this, so the request offered before stays in place for
    // handOver() below.
    staged_.reset();
    // A staged folder is the helper's from now on. The loop may still run while the application
    // shuts down, so the update under way ends here and no other starts: nothing may remove the
    // folder or prepare another version meanwhile.
    setBusy(true);
    // busy_ stays set here, so it is the new number that makes current() reject pending answers
    // and results.
    ++updateNumber_;
    if (schedule_)
        schedule_->cancel();
    endWork();
    host_.quitInstall->handOver();
}

// Brings the offer in line with staged_ and relaunchAfterInstall_, and so has to follow a change
// to either; with nothing staged there is no offer.
void Updater::offerAtQuit()
{
    if (!staged_ || !configuration_)
        return host_.quitInstall->offer(std::nullopt);
    host_.quitInstall->offer(InstallRequest{
        .helper = host_.installHelper,
        .root = configuration_->installRoot,
        .staging = staged_->staging,
        .build = staged_->build,
        .application = host_.applicationPid,
        .relaunch = relaunchAfterInstall_ ? std::optional(host_.relaunchPath) : std::nullopt});
}

// The updater stays busy until the user dismisses the error, so no scheduled check begins behind
// the message.
void Updater::failed(std::exception_ptr failure)
{
    try {
        std::rethrow_exception(failure);
    } catch (const UpdaterError& error) {
        logger.error("Update failed: %{public}s", error.localizedDescription());
        driver_->onUpdaterError(error, answer<>([](Updater& self) { self.dismiss(); }));
    }
}

void Updater::dismiss()
{
    setBusy(false);
    // Answers and steps still queued for this update no longer match from here on, even when a
    // later check sets busy_ again.
    ++updateNumber_;
    endWork();
    driver_->onDismissInstallation();
}

void Updater::endWork()
{
    if (work_)
        work_->cancel();
    // The extraction is a plain function on the queue, not a coroutine, and learns of the end
    // through its stop token.
    extractionStop_.request_stop();
}

}
