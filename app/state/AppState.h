#pragma once

#include "app/state/Device.h"
#include "app/state/Mounter.h"
#include "app/state/NameCollation.h"
#include "app/state/Observation.h"
#include "app/state/PendingSignOuts.h"
#include "app/state/ShareList.h"
#include "core/Clock.h"
#include "core/Task.h"
#include "kit/api/records/Account.h"
#include "kit/api/records/Share.h"
#include "kit/api/records/UpdateRequiredDevice.h"
#include "kit/api/records/UserInfo.h"
#include "kit/api/sessions/KeychainResults.h"
#include "kit/api/sessions/Session.h"
#include "kit/devices/Config.h"
#include "kit/devices/Discovery.h"
#include "kit/devices/DiscoveryInfo.h"
#include "kit/devices/IdentifiedDevice.h"
#include "kit/devices/TovrindTarget.h"
#include "platform/dnssd/DNSService.h"
#include "platform/files/FileSystem.h"

#include <chrono>
#include <cstdint>
#include <deque>
#include <functional>
#include <iosfwd>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <variant>
#include <vector>

namespace tovrin::platform::network {
class PathMonitor;
}

namespace tovrin {

// The application's one state object; it lives on the main loop. Its observed fields tell the
// registrar's observers of every change; the derived lists are reassigned only when they differ.
class AppState : public std::enable_shared_from_this<AppState> {
    struct Passkey {};

public:
    // The last identity probe of a saved device. Host and identity are present together.
    struct ProbeRecord {
        std::optional<std::string> host;
        std::optional<Tovrind::DiscoveryInfo> identity;
        Instant checkedAt;
    };
    // The file-sharing access of the signed-in account.
    struct SambaAccess {
        std::string accountId;
        bool enabled = false;
        std::string username;
        std::string homePath;
    };
    // The credential of the device's mounts.
    struct SambaCredential {
        std::string username;
        std::string password;
        friend bool operator==(const SambaCredential&, const SambaCredential&) = default;
        // Shows the user name only, so that a test failure or a log line cannot reveal the password.
        friend std::ostream& operator<<(std::ostream& stream, const SambaCredential& credential);
    };

    struct Dependencies {
        asio::any_io_executor mainLoop;
        // The DNS-SD service discovery browses through; none gives the system's.
        std::unique_ptr<platform::dnssd::DNSService> dnsService;
        std::shared_ptr<const platform::files::FileSystem> files = platform::files::FileSystem::real();
        // Starts watching for wakes from sleep: `onWake` runs on the main loop after each, for as
        // long as the answer lives. None watches logind's.
        std::function<std::shared_ptr<void>(std::function<void()> onWake)> watchWakes;
    };

    // Loads the saved-device file and starts the launch: the device list is built, discovery and
    // the start-up tasks begin, and the sessions join as the Keychain gives them out.
    static std::shared_ptr<AppState> make(Dependencies dependencies);
    // The state with no saved device and nothing started: no file, Keychain item or network is
    // read or written, now or later. For the check that a new version starts, which must leave
    // everything of the user's as it is, whatever becomes of the version.
    static std::shared_ptr<AppState> makeIdle(asio::any_io_executor mainLoop);
    AppState(Passkey, Dependencies dependencies, Config::LoadResult loaded, PendingSignOuts pendingSignOuts);
    ~AppState();
    AppState(const AppState&) = delete;
    AppState& operator=(const AppState&) = delete;

    // Cancels every task the state started, the logins and renewals under way, and waits until
    // each has ended. Keychain calls and mounts under way are left to end by themselves.
    asio::awaitable<void> shutdown();

    // Reads again each session the Keychain could not give out before, then rebuilds the list.
    asio::awaitable<void> retryUnavailableSessions();

    // The devices identified by discovery and by typed addresses, one per id (a typed address
    // wins), sorted by host.
    std::vector<IdentifiedDevice> identifiedCandidates() const;
    // Derives `devices` anew from the identified devices, the saved devices and their fresh
    // probes, the sessions and the shares; assigns it only when it differs.
    void rebuildDevices();
    ConnectionState connectionState(const std::string& deviceId) const;
    // Whether any device is being signed in or out or mounts in the foreground.
    bool isBusy() const;
    // At least one saved device is listed, none is unverified and none is online and connected.
    bool allSavedDevicesDisconnected() const;
    std::optional<Device> device(std::string_view id) const;
    // The hosts to try for a device: its listed host and addresses, then its saved ones; none
    // when no host is known.
    std::optional<Tovrind::Target> target(const std::string& deviceId) const;
    // Stores the device's "Always Use HTTPS Locally" setting; a failed save becomes the storage issue.
    void setDashboardUsesHTTPS(bool value, const std::string& deviceId);

    // The browser's list: identifies each candidate not seen before, a few at a time, keeps what
    // was found for the others and publishes as each answer comes; an empty list clears the
    // identified devices at once.
    void handleDiscoveryUpdate(const std::vector<Candidate>& candidates);
    // Whether a candidate of the browser's list is being identified or waits for it.
    bool identifyingCandidates() const;
    // Recomputes the update-required list: the default-host scan's devices minus every host of an
    // identified or freshly probed device; empty during the start-up and a rescan.
    void refreshUpdateRequiredDevices();
    // One default-host scan; its result counts only while no newer scan has started.
    asio::awaitable<void> runFallbackScan();
    // The start-up's first probe of the saved devices, after 0.25 s.
    asio::awaitable<void> runInitialReachabilityCheck();
    // The end of the start-up's discovery window, after 2 s.
    asio::awaitable<void> runInitialDiscoveryWindow();
    // The saved devices that neither discovery nor a typed address has identified.
    std::set<std::string> unidentifiedSavedDeviceIds() const;
    // The user's rescan: restarts discovery, runs the default-host scan and a forced probe of the
    // unidentified saved devices, and lasts at least 2 s. Does nothing while one runs.
    asio::awaitable<void> scan();
    // Asks each saved device of `deviceIds` that is not being probed, and unless forced was not
    // probed in the last 30 s, who it is; records each answer as it comes, unless a newer result
    // was recorded for the device meanwhile.
    asio::awaitable<void> probe(std::set<std::string> deviceIds, bool force);
    // Stores one probe result; with a host and identity the host becomes the connection host.
    void recordProbe(const std::string& deviceId, std::optional<std::string> host,
                     std::optional<Tovrind::DiscoveryInfo> identity);

    // What a typed address led to: a device to open, or a host whose device must be updated first.
    struct AddressDevice {
        std::string deviceId;
        friend bool operator==(const AddressDevice&, const AddressDevice&) = default;
    };
    struct AddressUpdateRequired {
        std::string host;
        friend bool operator==(const AddressUpdateRequired&, const AddressUpdateRequired&) = default;
    };
    using AddressOutcome = std::variant<AddressDevice, AddressUpdateRequired>;

    // Identifies the device at a typed address. A saved device learns the address and is listed
    // online; an unsaved one is listed as a typed-address device. Throws the discovery's errors,
    // the storage issue of a failed save, and CancellationError when the caller was cancelled
    // meanwhile (nothing is stored then).
    asio::awaitable<AddressOutcome> connectByAddress(std::string text);
    // Whether the device is listed only through a typed address.
    bool canRemoveManualDevice(const std::string& deviceId) const;
    // Drops a typed-address device when the user leaves its page, and the authority it claimed.
    void removeManualDevice(const std::string& deviceId);

    // Makes sure the device's certificate authority is pinned before its accounts are asked for.
    // Throws DeviceIdentityUnavailableError when the device cannot be identified, and the
    // enrolment's errors.
    asio::awaitable<void> ensureDeviceTrust(std::string deviceId);
    // Waits until no share synchronisation of the device is under way, unmounts what is still
    // mounted from it, logs the account in, stores the session and saves the device, then, signed
    // in, starts the account refresh and a foreground share synchronisation.
    // Throws DeviceIdentityUnavailableError for a device that is not listed or has no host,
    // ShareUnmountError, the device's Tovrind::Error, SessionStorageError, the file's storage
    // issue, and CancellationError (a login that arrives after the cancellation or after a Forget
    // signed the device out, whose store a Disconnect or Forget overtakes, or that a Forget signs
    // out before the device is saved, is logged out again).
    asio::awaitable<void> signIn(std::string deviceId, Tovrind::Account account, std::string password,
                                 std::optional<std::string> code);
    // Unmounts the device's shares, then ends the session here and on the device. A share that
    // stays mounted keeps the session (ShareUnmountError); a sign-in that stores its session while
    // the shares are unmounted stays. Keychain reads under way when it begins are ended. Cancelled
    // (a quit) while the shares are unmounted, it leaves them as unmountShares() does, still ends
    // the session here but not on the device, and throws CancellationError.
    asio::awaitable<void> disconnect(std::string deviceId);
    // Disconnects, waits until the device's sign-ins under way have ended the logins they made
    // meanwhile, then drops the device's pinned authority and removes it from the saved devices.
    // Cancelled during the disconnect, it waits for no sign-in, forgets the device all the same
    // and throws CancellationError.
    asio::awaitable<void> forget(std::string deviceId);
    // Stores a new session in the Keychain and, only when it was stored, in memory, dropping the
    // device's expiry marks and file-sharing caches.
    asio::awaitable<bool> storeSession(Tovrind::Session session, std::string deviceId);
    // Drops the device's session, its connection host and file-sharing caches, then its Keychain
    // item. The expiry notification mark stays.
    asio::awaitable<void> clearSession(std::string deviceId);
    // Whether the session a long-running flow started with is still the device's current login;
    // never while the device is being signed out.
    bool hasActiveSession(const Tovrind::Session& session, const std::string& deviceId) const;
    // The account that signed in last on the saved device.
    std::optional<std::string> lastAccountId(const std::string& deviceId) const;

    // After a sign-in: fetches the account's record and the device's addresses, and records them
    // while the session is still the device's current one. Never fails.
    asio::awaitable<void> refreshAccountInfo(Tovrind::Target target, Tovrind::Session session, std::string deviceId);
    // A device rejected `session` for good: while it is still the current login, the session is
    // cleared, the device is marked expired, its shares are unmounted and the user is told once.
    asio::awaitable<void> expireSession(std::string deviceId, Tovrind::Session session);

    // The device's hosts that may serve its shares: the listed and saved host and addresses that
    // are IPv4 addresses or .local names, as written.
    std::set<std::string> deviceHosts(const std::string& deviceId) const;
    // The mounted SMB volumes that belong to the device, in the mount table's order: mounted from
    // one of its hosts or by this process, and mounted by this process, from a host in
    // `verifiedHosts` or the connection host, or from a host that proves to be the device. Throws
    // only CancellationError.
    asio::awaitable<std::vector<Mounter::MountedShare>> reconcileMounts(std::string deviceId,
                                                                        std::set<std::string> verifiedHosts);
    // Unmounts every volume that belongs to the device, one after the other in path order. Throws
    // ShareUnmountError, after trying all, when one stays mounted or a share of the device is
    // still mounted elsewhere; the device's share list is then kept, else removed. A cancellation
    // ends it where it stands with CancellationError: the unmount under way is left to the file
    // system, and the volumes after it stay mounted.
    asio::awaitable<void> unmountShares(std::string deviceId);
    // The volumes this process mounted for a device, compared by path, share and host.
    bool isKnownMount(const Mounter::MountedShare& share, const std::string& deviceId) const;
    void recordKnownMount(const Mounter::MountedShare& share, const std::string& deviceId);
    void removeKnownMount(const std::string& path, const std::string& deviceId);
    // Whether the signed-in account may use file sharing; until its access is read, only the owner.
    bool isFileSharingEnabled(const std::string& deviceId) const;
    // Shares the signed-in account's home folder on the device, then mounts the device's shares
    // in the foreground while the login is still current. Does nothing before the account's
    // file-sharing access is read, or when it is disabled. Throws the device's Tovrind::Error; a
    // connectivity failure counts as success when the device then lists the home folder.
    asio::awaitable<void> enableHomeShare(std::string deviceId);

    // Keeps the signed-in device's shares mounted as the device offers them, and its share list
    // with their mount states; `background` mounts without any system interface. Does nothing
    // without a host or a session or while the device signs in; while a run for the device is
    // under way, only asks it to list the shares again. Stops at the first point where its session is no longer the device's, or the
    // device signs in; never throws.
    asio::awaitable<void> syncShares(std::string deviceId, bool background,
                                     std::optional<Tovrind::UserInfo> prefetchedUser = std::nullopt);
    // The end of every run: clears its marks, and starts a background run when the device's login
    // changed meanwhile.
    void finishShareSync(const std::string& deviceId, const Tovrind::Session& startedWith);
    // A procedure call of a run failed: a rejected login expires the session, anything else ends
    // the run quietly.
    asio::awaitable<void> handleRequestError(std::exception_ptr error, std::string deviceId, Tovrind::Session session);
    // Replaces the device's share list by the offered shares, each mounted when a volume serves it
    // (the one it had before among several).
    void mergeDeviceShares(const std::string& deviceId, const std::vector<Tovrind::Share>& shares,
                           const std::vector<Mounter::MountedShare>& mounted);
    // Sets one listed share's state and mount point; nothing when the device does not list it.
    void setShareStatus(const std::string& deviceId, const std::string& sharename, MountStatus status,
                        std::optional<std::string> mountPath);
    // Lists the first mounted share once per run of the application, so that opening it is quick.
    asio::awaitable<void> primeNetworkVolumeAccessIfNeeded(std::string path);

    // One reaction to a change of the network: the default-host scan runs again, and once no saved
    // device is being probed, each forgets its working host, all are probed again (forced) and
    // the signed-in ones synchronise their shares in the background.
    asio::awaitable<void> handleNetworkChange();

    // Checks each saved device that is online and signed in, one after the other: renews its
    // login when due, records its account and addresses, brings its session in line with the
    // Keychain and keeps its shares mounted. A rejected login expires. Returns at once while
    // another check runs. Throws only CancellationError.
    asio::awaitable<void> runHealthCheck();
    // After a wake from sleep: one check 5 s later, in a task that holds the state weakly.
    Task<> scheduleWakeHealthCheck();

    // At launch: registers the app as a login item once, unless an earlier launch settled that
    // ("launchAtLoginDefaultApplied" in the standard defaults). Failures are logged.
    void applyDefaultLaunchAtLogin();
    // The menu's launch-at-login entry: unregisters, opens the login-item settings or registers,
    // by the current status. It never settles the default, so turning it off stays off.
    void toggleLaunchAtLogin();

    ObservationRegistrar registrar;

    Observed<std::vector<Device>> devices{registrar, "devices"};
    Observed<std::vector<Tovrind::UpdateRequiredDevice>> updateRequiredDevices{registrar, "updateRequiredDevices"};
    Observed<std::optional<Config::StorageIssue>> configStorageIssue{registrar, "configStorageIssue"};
    Observed<Config, NeverEqual> config;
    Observed<std::vector<IdentifiedDevice>> mdnsIdentifiedCandidates{registrar, "mdnsIdentifiedCandidates"};
    Observed<std::map<std::string, IdentifiedDevice>> manuallyIdentifiedCandidates{registrar,
                                                                                   "manuallyIdentifiedCandidates"};
    Observed<std::vector<Tovrind::UpdateRequiredDevice>> fallbackUpdateRequiredDevices{registrar,
                                                                                       "fallbackUpdateRequiredDevices"};
    Observed<std::int64_t> fallbackDiscoveryGeneration{registrar, "fallbackDiscoveryGeneration"};
    Observed<std::set<std::string>> pendingNativeHosts{registrar, "pendingNativeHosts"};
    // The browser's current list, what identification found for its candidates (nothing for one
    // that proved no device), the identifications running (the task is stored once started) and
    // the candidates waiting for one.
    std::set<Candidate> discoveredCandidates;
    std::map<Candidate, std::optional<IdentifiedDevice>> candidateIdentities;
    std::map<Candidate, std::optional<Task<>>> candidateIdentifications;
    std::deque<Candidate> candidatesToIdentify;
    // The one more try, 0.5 s after the identifications ended, of the candidates that proved no
    // device and have not had it yet.
    std::optional<Task<>> identificationRetry;
    std::set<Candidate> retriedCandidates;
    bool identifiedPublicationQueued = false;
    Observed<std::set<std::string>> explicitlyClaimedDeviceIds{registrar, "explicitlyClaimedDeviceIds"};
    Observed<bool> initialDiscoveryWindowElapsed{registrar, "initialDiscoveryWindowElapsed"};
    Observed<std::map<std::string, ProbeRecord>, NeverEqual> probes{registrar, "probes"};
    Observed<std::set<std::string>> probesInFlight{registrar, "probesInFlight"};
    Observed<std::map<std::string, std::string>> connectionHosts{registrar, "connectionHosts"};
    Observed<bool> completedInitialReachabilityCheck{registrar, "completedInitialReachabilityCheck"};
    Observed<bool> initialDiscoveryInProgress{registrar, "initialDiscoveryInProgress", true};
    Observed<std::map<std::string, Tovrind::Session>> sessions{registrar, "sessions"};
    Observed<std::set<std::string>> unavailableSessionIds{registrar, "unavailableSessionIds"};
    Observed<std::map<std::string, SambaAccess>, NeverEqual> sambaAccess{registrar, "sambaAccess"};
    Observed<std::map<std::string, SambaCredential>> sambaCredentials{registrar, "sambaCredentials"};
    Observed<std::map<std::string, ShareList>> deviceShares{registrar, "deviceShares"};
    Observed<std::set<std::string>> expired{registrar, "expired"};
    Observed<std::set<std::string>> connecting{registrar, "connecting"};
    Observed<std::set<std::string>> disconnecting{registrar, "disconnecting"};
    Observed<std::set<std::string>> mountsInProgress{registrar, "mountsInProgress"};
    Observed<std::set<std::string>> foregroundMounts{registrar, "foregroundMounts"};
    // Devices whose shares a start asked for while a run of theirs was under way: the run lists
    // them again before its next mount.
    std::set<std::string> shareListsAsked;
    Observed<std::map<std::string, std::vector<Mounter::MountedShare>>, NeverEqual> knownMounts{registrar,
                                                                                                "knownMounts"};
    Observed<std::set<std::string>> notifiedExpired{registrar, "notifiedExpired"};
    Observed<bool> healthCheckRunning{registrar, "healthCheckRunning"};
    Discovery discovery;
    std::optional<Task<>> networkPathTask;
    static constexpr std::chrono::duration<double> probeFreshness{150.0};
    static constexpr std::chrono::duration<double> probeCooldown{30.0};
    Observed<bool> scanning{registrar, "scanning"};
    Observed<bool> networkVolumeAccessPrimed{registrar, "networkVolumeAccessPrimed"};

private:
    Device makeDevice(const std::string& id, std::optional<std::string> name, const std::string& host,
                      const std::vector<std::string>& addresses, std::optional<std::string> model, bool onboarded) const;
    Device savedDeviceEntry(const SavedDevice& saved) const;
    bool isFresh(const ProbeRecord& probe) const;

    // Changes the saved-device file; a failure becomes the storage issue (the file's own, else
    // saveFailed) and is answered, nothing on success.
    std::exception_ptr changeConfig(const std::function<void(Config&)>& change);

    asio::awaitable<void> launch(std::shared_ptr<platform::network::PathMonitor> pathMonitor);
    std::set<std::string> knownDeviceIds() const;
    // Starts identifications of waiting candidates while fewer than the limit run.
    void startCandidateIdentifications();
    static asio::awaitable<void> runCandidateIdentification(std::weak_ptr<AppState> weak, Candidate candidate,
                                                            std::set<std::string> knownDeviceIds);
    void candidateIdentified(const Candidate& candidate, std::optional<IdentifiedDevice> identified);
    static asio::awaitable<void> retryCandidateIdentification(std::weak_ptr<AppState> weak);
    void publishIdentified();
    // Publishes once for the answers that end together, after they have all been taken in.
    void publishIdentifiedSoon();

    // The network-path task: every path after the first is a change, reacted to one at a time.
    static asio::awaitable<void> monitorNetworkPath(std::weak_ptr<AppState> weak,
                                                    std::shared_ptr<platform::network::PathMonitor> monitor);
    // A check 10 s after the launch, then 60 s after the end of each, while the state lives.
    static asio::awaitable<void> runHealthCheckLoop(std::weak_ptr<AppState> weak);
    static asio::awaitable<void> runWakeHealthCheck(std::weak_ptr<AppState> weak);
    asio::awaitable<void> checkSignedInDevices();
    asio::awaitable<void> checkDevice(std::string deviceId, Tovrind::Target target, Tovrind::Session starting);
    // A failed validity check or user record: a rejected login expires, cancellation passes on,
    // anything else leaves a background share synchronisation while the login is current.
    asio::awaitable<void> handleHealthCheckFailure(std::exception_ptr failure, std::string deviceId,
                                                   Tovrind::Session starting);

    // Writes down the device's sign-out, and the volumes this process mounted from it, before
    // the sign-out waits for anything; settleSignOut() drops the record of a sign-out that ended
    // or stopped short, unless it is a Forget's, which the Forget drops itself.
    void recordSignOut(const std::string& deviceId, bool forgotten);
    void settleSignOut(const std::string& deviceId);
    // At launch: what an earlier process did not finish of a sign-out: the session's Keychain
    // item, for a Forget the pinned authority, and the volumes it had mounted from the device.
    asio::awaitable<void> finishPendingSignOut(std::string deviceId);

    // The memory half of clearSession(), for callers that delete the Keychain item their own way.
    void clearSessionState(const std::string& deviceId);
    asio::awaitable<void> notifySessionExpired(std::string deviceId);

    // Shows the saved device as connecting until restoreSession() has read its session.
    void startRestoringSession(const std::string& id);
    // Reads the saved device's session at launch, then starts its background share synchronisation.
    asio::awaitable<void> restoreSession(std::string id);
    // Reads the device's session from the Keychain and records the answer, unless the session was
    // written while the read ran; answers whether it recorded it.
    asio::awaitable<bool> readSession(std::string id);
    // Every store and clear of a session, and every sign-out, ends the reads that were waiting for it.
    void sessionWritten(const std::string& deviceId);
    // A sign-in's login and the store of its session, run to their end whatever the sign-in's
    // cancellation. A login that `overtaken` turns away when it arrives, or whose store a sign-out
    // runs across, is logged out again (CancellationError).
    asio::awaitable<Tovrind::Session> logInAndStore(std::string deviceId, Tovrind::Target target, std::string userId,
                                                    std::string password, std::optional<std::string> code,
                                                    std::function<bool()> overtaken);
    // Ends a login that a sign-in does not keep: in memory while it is still the device's, in the
    // Keychain, and on the device, even when the sign-in is cancelled meanwhile.
    asio::awaitable<void> endOvertakenLogin(std::string deviceId, Tovrind::Target target, Tovrind::Session session);
    // Found: the session, unmarked. Unavailable: the cached session if any, marked. Missing or
    // invalid: neither.
    void recordSessionRead(const std::string& id, const Keychain::SessionReadResult& result);
    // Starts `body` on the main loop and keeps it for shutdown().
    Task<> startTask(std::function<asio::awaitable<void>()> body);

    asio::any_io_executor mainLoop_;
    NameCollation collation_ = NameCollation::forUser();
    std::vector<Task<>> tasks_;
    bool shutDown_ = false;
    std::function<std::shared_ptr<void>(std::function<void()> onWake)> watchWakes_;
    std::shared_ptr<void> wakeObserver_;
    // The number of writes of each device's session so far: stores, clears and sign-outs begun.
    std::map<std::string, std::uint64_t> sessionWrites_;
    // The number of times a sign-out of each device began or signed it out: a sign-in whose store
    // runs across either must not keep its login.
    std::map<std::string, std::uint64_t> signOuts_;
    // The number of probe records stored for each device so far.
    std::map<std::string, std::uint64_t> probeRecordsMade_;
    // The number of Forgets that signed each device out: a sign-in under way across one does not
    // keep its login.
    std::map<std::string, std::uint64_t> forgets_;
    // The logins and stores of each device's sign-ins, which a Forget waits for before the
    // device's trust and connections go.
    std::map<std::string, std::vector<Task<Tovrind::Session>>> loginsUnderWay_;
    // Saved devices whose session the launch is still reading.
    std::set<std::string> sessionsBeingRestored_;
    PendingSignOuts pendingSignOuts_;
};

}
