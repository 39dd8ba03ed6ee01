#pragma once

#include "platform/updates/SoftwareUpdater.h"
#include "platform/updates/UserDriver.h"

#include <cstdint>
#include <memory>
#include <mutex>
#include <optional>
#include <vector>

namespace tovrin::testing {

// An update engine whose steps the test plays: each step calls the driver as the real engine
// would and every answer that comes back, from any thread, is counted.
class ScriptedUpdater final : public platform::updates::SoftwareUpdater {
public:
    using UserUpdateChoice = platform::updates::UserUpdateChoice;

    struct Answers {
        std::optional<bool> automaticChecks;
        std::vector<UserUpdateChoice> choices;
        std::size_t acknowledgements = 0;
        std::size_t cancellations = 0;
        std::size_t retries = 0;
    };

    explicit ScriptedUpdater(std::shared_ptr<platform::updates::UserDriver> driver);

    // Throws `startFailure` when set, else asks for permission as the real engine does.
    void start() override;
    bool canCheckForUpdates() const override;
    // Nothing: the tests set `canCheck`, and it is read with the next step they play.
    void observeCanCheckForUpdates(std::function<void()> changed) override;
    // Counts the call; shows the checking step when a check may start.
    void checkForUpdates() override;
    void applicationWillTerminate() override;

    void findUpdate(const platform::updates::UpdateItem& item, platform::updates::UpdateState state);
    void findNoUpdate(const platform::updates::UpdateNotFoundError& error);
    void fail(const platform::updates::UpdaterError& error);
    void startDownload();
    void announceLength(std::uint64_t length);
    void receive(std::uint64_t length);
    void startExtraction();
    void extract(double fraction);
    void readyToInstall();
    void install(bool applicationTerminated);
    void installed(bool relaunched);
    void bringToFront();
    void dismiss();

    Answers answers() const;
    std::size_t userChecks() const;
    std::size_t terminations() const;

    std::optional<platform::updates::UpdaterError> startFailure;
    bool canCheck = true;

private:
    platform::updates::Once<> counting(std::size_t Answers::*counter);
    platform::updates::Once<UserUpdateChoice> choosing();

    std::shared_ptr<platform::updates::UserDriver> driver_;
    mutable std::mutex mutex_;
    Answers answers_;
    std::size_t userChecks_ = 0;
    std::size_t terminations_ = 0;
};

}
