/*
 * Lets an engine on one thread drive a user interface on another. Driver calls enter through
 * EngineSideDriver, are queued as reports under a mutex, and are run one per Qt event by deliver()
 * on the GUI thread; answers go back through the engine's `post`. The bridge's own requests are
 * posted the same way. The shared Engine state is held by the posted work, so it can outlive the
 * bridge, whose pointer in it is cleared first.
 */
#include "app/updates/UpdaterBridge.h"

#include "platform/updates/SoftwareUpdater.h"
#include "platform/updates/UserDriver.h"

#include <deque>
#include <optional>
#include <mutex>

namespace tovrin::updates {

using namespace platform::updates;

// The engine's side: touched on the engine's thread only, but for `bridge`, which the GUI
// thread clears when the bridge goes.
struct UpdaterBridge::Engine {
    UpdateEngine engine;
    // Null until start() has run on the engine's thread, and again once the bridge's destructor
    // has posted its reset; posted work tests it before use.
    std::shared_ptr<SoftwareUpdater> updater;
    std::shared_ptr<UserDriver> driver;
    // Guards `bridge` and `pending`, which both threads touch.
    std::mutex mutex;
    UpdaterBridge* bridge = nullptr;
    struct Report {
        bool canCheck;
        std::function<void(UserDriver&)> work;
    };
    // Oldest first. A queued Qt event is posted for each entry, so the driver gets the calls in
    // the order the engine made them.
    std::deque<Report> pending;

    // Runs `work` with the bridge on the GUI thread, telling it the engine's current answer first.
    void report(std::function<void(UserDriver&)> work)
    {
        // Asked here, on the engine's thread and before the lock, so that the GUI thread gets a
        // plain value and the updater is not called with the mutex held.
        const bool canCheck = updater && updater->canCheckForUpdates();
        std::lock_guard lock(mutex);
        if (!bridge)
            return;
        // The work goes through this queue rather than inside Qt's event, so that the hand-over
        // is ordered by a lock the thread checker sees.
        pending.push_back({canCheck, std::move(work)});
        // Posted with the lock still held, so the bridge cannot be destroyed between the null test
        // and this call. The connection must be queued: a direct call to deliver() would lock the
        // same mutex again.
        QMetaObject::invokeMethod(bridge, "deliver", Qt::QueuedConnection);
    }

    // An answer given on the GUI thread that acts on the engine's thread.
    template <typename... Arguments>
    Once<Arguments...> backToEngine(Once<Arguments...> answer) const
    {
        // Holds a copy of `post` rather than the Engine, so the answer can be given whatever has
        // become of the bridge. The arguments are copied into the posted work, which runs after
        // this call has returned.
        return Once<Arguments...>([post = engine.post, answer](Arguments... arguments) {
            post([answer, arguments...] { answer(arguments...); });
        });
    }
};

namespace {

// The driver the engine is given: it hands each call to the GUI thread.
class EngineSideDriver final : public UserDriver {
public:
    // Weak, because the Engine owns this driver: a shared pointer back would keep both alive for
    // good.
    explicit EngineSideDriver(std::weak_ptr<UpdaterBridge::Engine> engine) : engine_(std::move(engine)) {}

    void onPermissionRequest(Once<bool> reply) override
    {
        // The pattern of the calls with an answer: the outer lambda runs now, on the engine's
        // thread, and wraps the reply; the lambda it returns runs later on the GUI thread with the
        // real driver.
        toGUI([](auto& engine, Once<bool> reply) { return [reply = engine.backToEngine(reply)](UserDriver& driver) {
            driver.onPermissionRequest(reply);
        }; }, std::move(reply));
    }
    void onUserInitiatedCheck(Once<> cancellation) override
    {
        toGUI([](auto& engine, Once<> cancellation) { return [cancellation = engine.backToEngine(cancellation)](UserDriver& driver) {
            driver.onUserInitiatedCheck(cancellation);
        }; }, std::move(cancellation));
    }
    void onUpdateFound(const UpdateItem& item, UpdateState state, Once<UserUpdateChoice> reply) override
    {
        // The item is captured by value, since the engine's reference need not last until the GUI
        // thread gets to it.
        toGUI([item, state](auto& engine, Once<UserUpdateChoice> reply) {
            return [item, state, reply = engine.backToEngine(reply)](UserDriver& driver) {
                driver.onUpdateFound(item, state, reply);
            };
        }, std::move(reply));
    }
    void onUpdateNotFound(const UpdateNotFoundError& error, Once<> acknowledgement) override
    {
        toGUI([error](auto& engine, Once<> acknowledgement) {
            return [error, acknowledgement = engine.backToEngine(acknowledgement)](UserDriver& driver) {
                driver.onUpdateNotFound(error, acknowledgement);
            };
        }, std::move(acknowledgement));
    }
    void onUpdaterError(const UpdaterError& error, Once<> acknowledgement) override
    {
        toGUI([error](auto& engine, Once<> acknowledgement) {
            return [error, acknowledgement = engine.backToEngine(acknowledgement)](UserDriver& driver) {
                driver.onUpdaterError(error, acknowledgement);
            };
        }, std::move(acknowledgement));
    }
    void onDownloadStarted(Once<> cancellation) override
    {
        toGUI([](auto& engine, Once<> cancellation) { return [cancellation = engine.backToEngine(cancellation)](UserDriver& driver) {
            driver.onDownloadStarted(cancellation);
        }; }, std::move(cancellation));
    }
    void onDownloadExpectedLength(std::uint64_t length) override
    {
        report([length](UserDriver& driver) { driver.onDownloadExpectedLength(length); });
    }
    void onDownloadProgress(std::uint64_t length) override
    {
        report([length](UserDriver& driver) { driver.onDownloadProgress(length); });
    }
    void onExtractionStarted() override
    {
        report([](UserDriver& driver) { driver.onExtractionStarted(); });
    }
    void onExtractionProgress(double fraction) override
    {
        report([fraction](UserDriver& driver) { driver.onExtractionProgress(fraction); });
    }
    void onReadyToInstall(Once<UserUpdateChoice> reply) override
    {
        toGUI([](auto& engine, Once<UserUpdateChoice> reply) { return [reply = engine.backToEngine(reply)](UserDriver& driver) {
            driver.onReadyToInstall(reply);
        }; }, std::move(reply));
    }
    void onInstalling(bool applicationTerminated, std::function<void()> retry) override
    {
        auto engine = engine_.lock();
        if (!engine)
            return;
        // Not sent through toGUI(), as `retry` is a plain function and not a one-time answer: each
        // call of it posts another run to the engine's thread.
        engine->report([applicationTerminated, post = engine->engine.post, retry = std::move(retry)](UserDriver& driver) {
            driver.onInstalling(applicationTerminated, [post, retry] { post(retry); });
        });
    }
    void onUpdateInstalled(bool relaunched, Once<> acknowledgement) override
    {
        toGUI([relaunched](auto& engine, Once<> acknowledgement) {
            return [relaunched, acknowledgement = engine.backToEngine(acknowledgement)](UserDriver& driver) {
                driver.onUpdateInstalled(relaunched, acknowledgement);
            };
        }, std::move(acknowledgement));
    }
    void onBringToFront() override
    {
        report([](UserDriver& driver) { driver.onBringToFront(); });
    }
    void onDismissInstallation() override
    {
        report([](UserDriver& driver) { driver.onDismissInstallation(); });
    }

private:
    void report(std::function<void(UserDriver&)> work) const
    {
        // With the Engine gone the call is dropped, and in toGUI() its answer is dropped ungiven.
        if (auto engine = engine_.lock())
            engine->report(std::move(work));
    }

    // A call with an answer: `call` makes the GUI thread's work from the answer taken back.
    template <typename Call, typename Answer>
    void toGUI(Call call, Answer answer) const
    {
        if (auto engine = engine_.lock())
            engine->report(call(*engine, std::move(answer)));
    }

    std::weak_ptr<UpdaterBridge::Engine> engine_;
};

}

UpdaterBridge::UpdaterBridge(UpdateEngine engine, std::shared_ptr<UserDriver> driver)
    : engine_(std::make_shared<Engine>()), driver_(std::move(driver))
{
    engine_->engine = std::move(engine);
    // The driver needs a weak pointer to the Engine, so it can be made only once the Engine is
    // held by a shared one. No lock is taken here, as nothing has been posted yet.
    engine_->driver = std::make_shared<EngineSideDriver>(engine_);
    engine_->bridge = this;
}

UpdaterBridge::~UpdaterBridge()
{
    {
        std::lock_guard lock(engine_->mutex);
        // After this, report() queues nothing more. Events already queued for the bridge are
        // discarded by Qt as the QObject is destroyed.
        engine_->bridge = nullptr;
    }
    // The engine ends on its own thread.
    engine_->engine.post([engine = engine_] { engine->updater.reset(); });
}

void UpdaterBridge::start(std::function<void(const UpdaterError&)> failed)
{
    engine_->engine.post([engine = engine_, failed = std::move(failed)] {
        // A second start finds the updater made and leaves it as it is.
        if (engine->updater)
            return;
        engine->updater = engine->engine.make(engine->driver);
        // The background checks show no step, yet the menu item follows them too.
        engine->updater->observeCanCheckForUpdates([weak = std::weak_ptr(engine)] {
            if (auto owner = weak.lock())
                owner->report(nullptr);
        });
        try {
            engine->updater->start();
        } catch (const UpdaterError& error) {
            // The error is copied into the report, as the caught one ends with this block while
            // `failed` runs later on the GUI thread.
            engine->report([failed, error](UserDriver&) { failed(error); });
            return;
        }
        // A report without work carries just the answer to whether a check is possible.
        engine->report(nullptr);
    });
}

void UpdaterBridge::checkForUpdates()
{
    engine_->engine.post([engine = engine_] {
        if (!engine->updater)
            return;
        engine->updater->checkForUpdates();
        engine->report(nullptr);
    });
}

void UpdaterBridge::applicationWillTerminate()
{
    engine_->engine.post([engine = engine_] {
        if (engine->updater)
            engine->updater->applicationWillTerminate();
    });
}

void UpdaterBridge::deliver()
{
    // Moved out under the lock and run after it is released, so the driver's work neither holds up
    // the engine's next report nor meets a mutex already held.
    std::optional<Engine::Report> report;
    {
        std::lock_guard lock(engine_->mutex);
        if (engine_->pending.empty())
            return;
        report = std::move(engine_->pending.front());
        engine_->pending.pop_front();
    }
    // Set before the work, so that the driver and whatever it shows already see the answer that
    // belonged to this call.
    setCanCheckForUpdates(report->canCheck);
    if (report->work)
        report->work(*driver_);
}

void UpdaterBridge::setCanCheckForUpdates(bool canCheck)
{
    if (std::exchange(canCheckForUpdates_, canCheck) != canCheck)
        emit canCheckForUpdatesChanged();
}

}
