#include "app/state/AppState.h"

#include "kit/api/sessions/Keychain.h"
#include "kit/api/sessions/SessionCoordinator.h"
#include "platform/bundle/Bundle.h"
#include "platform/network/PathMonitor.h"
#include "platform/power/WakeNotifications.h"


namespace tovrin {

namespace {

constexpr std::string_view bundleIdentifier = "com.tovrin.mac";

Config::LoadResult loadConfig(const std::shared_ptr<const platform::files::FileSystem>& files)
{
    if (platform::bundle::Bundle::main().identifier == bundleIdentifier)
        return Config::load(platform::bundle::applicationGroupIdentifier, files);
    return Config::load(files);
}

// Holds nothing, and keeps nothing written to it.
class EmptyFileSystem final : public platform::files::FileSystem {
public:
    std::optional<std::string> contentsIfPresent(const std::filesystem::path&) const override { return std::nullopt; }
    void createDirectories(const std::filesystem::path&) const override {}
    void replaceAtomically(const std::filesystem::path& path, std::string_view) const override
    {
        throw std::filesystem::filesystem_error("nothing is written here", path,
                                                std::make_error_code(std::errc::read_only_file_system));
    }
    void moveAside(const std::filesystem::path& from, const std::filesystem::path& to) const override
    {
        throw std::filesystem::filesystem_error("nothing is moved here", from, to,
                                                std::make_error_code(std::errc::read_only_file_system));
    }
};

Discovery makeDiscovery(const asio::any_io_executor& mainLoop, std::unique_ptr<platform::dnssd::DNSService> service)
{
    if (!service)
        return Discovery(mainLoop);
    return Discovery(mainLoop, std::move(service));
}

}

std::shared_ptr<AppState> AppState::make(Dependencies dependencies)
{
    auto loaded = loadConfig(dependencies.files);
    auto pendingSignOuts = PendingSignOuts::load(loaded.config.fileURL(), dependencies.files);
    auto state = std::make_shared<AppState>(Passkey{}, std::move(dependencies), std::move(loaded),
                                            std::move(pendingSignOuts));
    // Opened here, so that it watches the network namespace of the state's maker.
    auto pathMonitor = std::make_shared<platform::network::PathMonitor>(state->mainLoop_);
    // The launch holds the state: the tasks it starts need it whole.
    state->startTask([state, pathMonitor]() { return state->launch(pathMonitor); });
    return state;
}

std::shared_ptr<AppState> AppState::makeIdle(asio::any_io_executor mainLoop)
{
    auto files = std::make_shared<const EmptyFileSystem>();
    auto loaded = Config::load(files);
    auto pendingSignOuts = PendingSignOuts::load(loaded.config.fileURL(), files);
    return std::make_shared<AppState>(
        Passkey{}, Dependencies{.mainLoop = std::move(mainLoop), .dnsService = nullptr, .files = files, .watchWakes = nullptr},
        std::move(loaded), std::move(pendingSignOuts));
}

AppState::AppState(Passkey, Dependencies dependencies, Config::LoadResult loaded, PendingSignOuts pendingSignOuts)
    : configStorageIssue(registrar, "configStorageIssue", loaded.issue)
    , config(registrar, "config", std::move(loaded.config))
    , discovery(makeDiscovery(dependencies.mainLoop, std::move(dependencies.dnsService)))
    , mainLoop_(std::move(dependencies.mainLoop))
    , watchWakes_(std::move(dependencies.watchWakes))
    , pendingSignOuts_(std::move(pendingSignOuts))
{
}

AppState::~AppState()
{
    // The network-path task waits for the next change, which may never come; it goes with the state.
    if (networkPathTask)
        networkPathTask->cancel();
}

asio::awaitable<void> AppState::launch(std::shared_ptr<platform::network::PathMonitor> pathMonitor)
{
    auto self = shared_from_this();
    // A device whose sign-out an earlier process did not finish stays signed out, or forgotten,
    // whatever the keyring still holds.
    const auto unfinished = pendingSignOuts_.all();
    for (const auto& [id, signOut] : unfinished)
        if (signOut.forgotten)
            changeConfig([&](Config& all) { all.remove(id); });
    // A slow or hung keyring must not hold back the list and discovery: each session joins the
    // list when its read ends, and the device shows as connecting until then.
    for (const auto& [id, saved] : config->savedDevices())
        if (!unfinished.contains(id))
            startRestoringSession(id);
    rebuildDevices();
    for (const auto& [id, signOut] : unfinished)
        startTask([self, id]() { return self->finishPendingSignOut(id); });
    discovery.setOnUpdate([weak = weak_from_this()](const std::vector<Candidate>& candidates) {
        if (auto self = weak.lock())
            self->handleDiscoveryUpdate(candidates);
    });
    discovery.start();
    startTask([self]() { return self->runFallbackScan(); });
    startTask([self]() { return self->runInitialReachabilityCheck(); });
    startTask([self]() { return self->runInitialDiscoveryWindow(); });
    const std::weak_ptr<AppState> weak = self;
    startTask([weak]() { return runHealthCheckLoop(weak); });
    auto onWake = [weak] {
        if (auto state = weak.lock())
            state->scheduleWakeHealthCheck();
    };
    wakeObserver_ = watchWakes_ ? watchWakes_(onWake)
                                : std::make_shared<platform::power::WakeNotifications>(mainLoop_, onWake);
    networkPathTask = startTask([weak, pathMonitor]() { return monitorNetworkPath(weak, pathMonitor); });
    co_return;
}

void AppState::startRestoringSession(const std::string& id)
{
    sessionsBeingRestored_.insert(id);
    startTask([self = shared_from_this(), id]() { return self->restoreSession(id); });
}

asio::awaitable<void> AppState::restoreSession(std::string id)
{
    // A read that a write ended leaves the device's mark to the writer, who may read again.
    if (co_await readSession(id)) {
        sessionsBeingRestored_.erase(id);
        // A session stored meanwhile came with a synchronisation of its own.
        if (sessions->contains(id))
            startTask([self = shared_from_this(), id]() { return self->syncShares(id, true); });
    }
    rebuildDevices();
}

asio::awaitable<void> AppState::retryUnavailableSessions()
{
    if (unavailableSessionIds->empty())
        co_return;
    const auto ids = *unavailableSessionIds;
    for (const auto& id : ids)
        co_await readSession(id);
    rebuildDevices();
}

asio::awaitable<bool> AppState::readSession(std::string id)
{
    const auto writes = sessionWrites_[id];
    auto result = co_await Keychain::readSession(id);
    // A session stored or cleared, or a sign-out begun, while the Keychain answered is newer than
    // the answer: a Disconnect or Forget must stay done.
    if (sessionWrites_[id] != writes)
        co_return false;
    recordSessionRead(id, result);
    co_return true;
}

void AppState::sessionWritten(const std::string& deviceId)
{
    ++sessionWrites_[deviceId];
    sessionsBeingRestored_.erase(deviceId);
}

void AppState::recordSessionRead(const std::string& id, const Keychain::SessionReadResult& result)
{
    const bool marked = unavailableSessionIds->contains(id);
    const bool unavailable = std::holds_alternative<Keychain::SessionUnavailable>(result);
    if (auto session = result.session())
        sessions.mutate([&](auto& all) { all.insert_or_assign(id, std::move(*session)); });
    else if (!unavailable && sessions->contains(id))
        sessions.mutate([&](auto& all) { all.erase(id); });
    // A Keychain that cannot answer keeps the mark until a definite answer comes.
    if (unavailable != marked)
        unavailableSessionIds.mutate([&](auto& ids) {
            if (unavailable)
                ids.insert(id);
            else
                ids.erase(id);
        });
}

std::exception_ptr AppState::changeConfig(const std::function<void(Config&)>& change)
{
    try {
        config.mutate(change);
        return nullptr;
    } catch (const Config::StorageIssue& issue) {
        configStorageIssue.set(issue);
        return std::current_exception();
    } catch (...) {
        configStorageIssue.set(Config::StorageIssue::saveFailed);
        return std::current_exception();
    }
}

Task<> AppState::startTask(std::function<asio::awaitable<void>()> body)
{
    std::erase_if(tasks_, [](const Task<>& task) { return task.isFinished(); });
    Task<> task(mainLoop_, std::move(body));
    if (shutDown_)
        task.cancel();
    tasks_.push_back(task);
    return task;
}

asio::awaitable<void> AppState::shutdown()
{
    shutDown_ = true;
    discovery.setOnUpdate(nullptr);
    // A login or renewal the device does not answer must not hold up a quit: the device keeps
    // such a login until it expires.
    for (const auto& [id, logins] : loginsUnderWay_)
        for (const auto& login : logins)
            login.cancel();
    Tovrind::SessionCoordinator::shared().cancelRenewals();
    // A task may start another before it sees its cancellation.
    while (!tasks_.empty()) {
        auto running = std::exchange(tasks_, {});
        for (const auto& task : running)
            task.cancel();
        for (const auto& task : running) {
            try {
                co_await task.value();
            } catch (...) {
                // Cancelled tasks end as they may; only their end matters here.
            }
        }
    }
}

}
