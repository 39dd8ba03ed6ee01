#pragma once

#include "core/Asio.h"
#include "core/Task.h"
#include "platform/updates/QuitInstall.h"
#include "platform/updates/SoftwareUpdater.h"
#include "platform/updates/UpdateConfiguration.h"
#include "platform/updates/UserDriver.h"

#include <sys/types.h>

#include <cstdint>
#include <expected>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <stop_token>
#include <string>
#include <vector>

namespace tovrin::platform::http {
class Session;
class SessionDelegate;
}

namespace tovrin::platform::updates {

// What the application gives the updater to install: the helper, the executable to start
// again (a path inside a version folder), its own pid, and its normal quit path.
struct UpdaterHost {
    std::filesystem::path installHelper;
    std::filesystem::path relaunchPath;
    pid_t applicationPid = 0;
    std::function<void()> quit;
    // Where the updater keeps the install that the application's end hands over.
    std::shared_ptr<QuitInstall> quitInstall = std::make_shared<QuitInstall>();
};

// Called on the extraction's thread with each fraction of the archive written, before the
// extraction goes on: tests hold an extraction mid-way with it.
using ExtractionObserver = std::function<void(double fraction)>;

// The update engine: checks the feed in the background (at launch + 60 s, then every 24 h, once
// the user allows it) or when asked, and leads each update through the user driver. Lives on
// one executor, the main loop; every driver call is made there.
class Updater final : public SoftwareUpdater, public std::enable_shared_from_this<Updater> {
public:
    // `configuration` holds the reason when the build does not update itself. Feed and archive
    // servers are trusted through the system's store, or through `trust` when given (tests).
    static std::shared_ptr<Updater> make(asio::any_io_executor executor,
                                         std::expected<UpdateConfiguration, std::string> configuration,
                                         std::shared_ptr<UserDriver> driver, UpdaterHost host,
                                         std::shared_ptr<http::SessionDelegate> trust = nullptr,
                                         ExtractionObserver whileExtracting = {});
    ~Updater() override;

    // Starts the background schedule and removes the staging folders that an earlier run left
    // (a crash, a power cut). A build that does not update itself only logs why, once, and never
    // touches the network. Throws UpdaterError when the signing key does not decode.
    void start() override;

    // False when updates are off, before start(), and while a check, download or install runs.
    bool canCheckForUpdates() const override;
    void observeCanCheckForUpdates(std::function<void()> changed) override;
    // A check the user asked for; nothing unless canCheckForUpdates().
    void checkForUpdates() override;

    // Called by the application's quit path: starts the install helper for an update that is
    // ready, relaunching the application when the user chose "Install and Relaunch", and ends
    // whatever else runs: an extraction stops at once and removes its folder itself, as the loop
    // may never turn again. After it, the updater does nothing more.
    void applicationWillTerminate() override;

    // Made by make().
    Updater(asio::any_io_executor executor, std::expected<UpdateConfiguration, std::string> configuration,
            std::shared_ptr<UserDriver> driver, UpdaterHost host, std::shared_ptr<http::SessionDelegate> trust,
            ExtractionObserver whileExtracting);

private:
    template <typename... Arguments, typename Step>
    Once<Arguments...> answer(Step step);
    // Every check, download and install starts and ends here, so the observer hears of each.
    void setBusy(bool busy);
    void beginCheck(bool userInitiated);
    void checked(bool userInitiated, std::exception_ptr failure, const std::vector<UpdateItem>& items);
    // `downloaded`: the verified archive of an earlier download is in the cache.
    void beginDownload(const UpdateItem& item, bool downloaded);
    void fetched(const UpdateItem& item, std::exception_ptr failure, const std::filesystem::path& archive);
    void extracted(const UpdateItem& item, std::exception_ptr failure, const std::filesystem::path& staging);
    void failed(std::exception_ptr failure);
    void installNow();
    // Keeps the install that the application's end hands over in step with what is staged.
    void offerAtQuit();
    void dismiss();
    // Ends the update under way: its task and the extraction on the verification queue.
    void endWork();
    static asio::awaitable<void> runSchedule(std::weak_ptr<Updater> weak);
    static asio::awaitable<void> check(std::weak_ptr<Updater> weak, std::uint64_t number, bool userInitiated);
    static asio::awaitable<void> fetch(std::weak_ptr<Updater> weak, std::uint64_t number, UpdateItem item,
                                       bool downloaded);
    static asio::awaitable<void> extract(std::weak_ptr<Updater> weak, std::uint64_t number, UpdateItem item,
                                         std::filesystem::path archive, InstallRoot root, std::int64_t runningBuild,
                                         std::stop_token stop, ExtractionObserver observer);
    // The updater while the update `number` runs; nothing once it ended.
    static std::shared_ptr<Updater> current(const std::weak_ptr<Updater>& weak, std::uint64_t number);

    asio::any_io_executor executor_;
    std::expected<UpdateConfiguration, std::string> configuration_;
    std::shared_ptr<UserDriver> driver_;
    UpdaterHost host_;
    std::shared_ptr<http::SessionDelegate> trust_;
    ExtractionObserver whileExtracting_;
    std::int64_t runningBuild_ = 0;
    std::vector<std::uint8_t> publicKey_;
    std::shared_ptr<http::Session> session_;
    bool started_ = false;
    std::optional<bool> automaticChecks_;
    bool busy_ = false;
    std::function<void()> canCheckChanged_;
    // Tells the answers of an ended update from those of the current one.
    std::uint64_t updateNumber_ = 0;
    std::optional<Task<void>> schedule_;
    std::optional<Task<void>> work_;
    // The extraction runs on a worker that a cancelled task cannot reach, so it is stopped apart.
    std::stop_source extractionStop_;
    // An extracted update waiting for the helper, and whether the application starts again.
    struct StagedUpdate {
        std::string build;
        std::filesystem::path staging;
    };
    std::optional<StagedUpdate> staged_;
    bool relaunchAfterInstall_ = false;
};

}
