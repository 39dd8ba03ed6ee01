#pragma once

#include "kit/core/Asio.h"
#include "kit/core/Task.h"
#include "platform/updates/UpdateConfiguration.h"
#include "platform/updates/UserDriver.h"

#include <cstdint>
#include <expected>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace tovrin::platform::http {
class Session;
class SessionDelegate;
}

namespace tovrin::platform::updates {

// The update engine: checks the feed in the background (at launch + 60 s, then every 24 h, once
// the user allows it) or when asked, and leads each update through the user driver. Lives on
// one executor, the main loop; every driver call is made there.
class Updater : public std::enable_shared_from_this<Updater> {
public:
    // `configuration` holds the reason when the build does not update itself. Feed and archive
    // servers are trusted through the system's store, or through `trust` when given (tests).
    static std::shared_ptr<Updater> make(asio::any_io_executor executor,
                                         std::expected<UpdateConfiguration, std::string> configuration,
                                         std::shared_ptr<UserDriver> driver,
                                         std::shared_ptr<http::SessionDelegate> trust = nullptr);
    ~Updater();

    // Starts the background schedule. A build that does not update itself only logs why, once,
    // and never touches the network. Throws UpdaterError when the signing key does not decode.
    void start();

    // False when updates are off, before start(), and while a check, download or install runs.
    bool canCheckForUpdates() const;
    // A check the user asked for; nothing unless canCheckForUpdates().
    void checkForUpdates();

    // Made by make().
    Updater(asio::any_io_executor executor, std::expected<UpdateConfiguration, std::string> configuration,
            std::shared_ptr<UserDriver> driver, std::shared_ptr<http::SessionDelegate> trust);

private:
    template <typename... Arguments, typename Step>
    Once<Arguments...> answer(Step step);
    void beginCheck(bool userInitiated);
    void checked(bool userInitiated, std::exception_ptr failure, const std::vector<UpdateItem>& items);
    void beginDownload(const UpdateItem& item);
    void fetched(std::exception_ptr failure);
    void dismiss();
    static asio::awaitable<void> runSchedule(std::weak_ptr<Updater> weak);
    static asio::awaitable<void> check(std::weak_ptr<Updater> weak, std::uint64_t number, bool userInitiated);
    static asio::awaitable<void> fetch(std::weak_ptr<Updater> weak, std::uint64_t number, UpdateItem item);
    // The updater while the update `number` runs; nothing once it ended.
    static std::shared_ptr<Updater> current(const std::weak_ptr<Updater>& weak, std::uint64_t number);

    asio::any_io_executor executor_;
    std::expected<UpdateConfiguration, std::string> configuration_;
    std::shared_ptr<UserDriver> driver_;
    std::shared_ptr<http::SessionDelegate> trust_;
    std::int64_t runningBuild_ = 0;
    std::vector<std::uint8_t> publicKey_;
    std::shared_ptr<http::Session> session_;
    bool started_ = false;
    std::optional<bool> automaticChecks_;
    bool busy_ = false;
    // Tells the answers of an ended update from those of the current one.
    std::uint64_t updateNumber_ = 0;
    std::optional<Task<void>> schedule_;
    std::optional<Task<void>> work_;
};

}
