/*
 * Drives sign-in, sign-out, forgetting and trust of one device through AppState and checks what
 * remains in memory, in the Keychain, in the saved configuration and on the scripted device. Most
 * races follow one path: a reply, an unmount or a Keychain answer is held, the loop runs until
 * that step is reached, a competing operation starts, and then the step is let go. The first
 * fixture adds a run counter and shared checks; the quit fixture derives from it and can install a
 * keychain whose calls block real threads. Looped cases share the fakes, so growing counts are
 * compared with values taken earlier.
 */
#include "tests/app/state/AppStateAccountsTest.h"

#include "app/state/OrchestrationErrors.h"
#include "core/DispatchQueue.h"
#include "kit/api/identification/EndpointResolution.h"
#include "kit/api/operations/AuthenticatedQueries.h"
#include "kit/api/transport/LocalHTTPSTransportError.h"
#include "platform/netfs/ShareKey.h"
#include "platform/security/SystemKeychain.h"

#include <algorithm>
#include <condition_variable>
#include <mutex>

namespace tovrin {
namespace {

using testing::AppStateAccountsTest;
using testing::DeviceReply;
using testing::ReplyGate;
using testing::runOnOwnLoop;
using testing::runToEnd;
using testing::runUntil;
namespace security = platform::security;

class AppStateSignInTest : public AppStateAccountsTest {
protected:
    // The observer is registered by address. Members are initialised before this body runs, so
    // foregroundRuns exists by now, and it must stay where it is for as long as the list holds the
    // pointer.
    AppStateSignInTest() { observers.push_back(&foregroundRuns); }
    // A destructor's body runs before the members are destroyed, so the state stops while
    // foregroundRuns can still be notified.
    ~AppStateSignInTest() override { stop(); }

    // Counts the foreground share synchronisations of the device that began.
    class ForegroundRuns final : public Observer {
    public:
        // Both arguments are kept as references. The counter therefore follows whatever state the
        // fixture's pointer holds after a stop and a new start, and it must not outlive the
        // fixture.
        ForegroundRuns(const std::shared_ptr<AppState>& state, const std::string& deviceId)
            : state_(state), deviceId_(deviceId)
        {
        }
        void fieldChanged(std::string_view field) override
        {
            if (field != "foregroundMounts")
                return;
            const bool running = state_->foregroundMounts->contains(deviceId_);
            // Counts entries into the set, not notifications: readings of false, true, true,
            // false, true add 2. Another device's change to the same field leaves the count as it
            // is.
            started += running && !running_;
            running_ = running;
        }
        int started = 0;

    private:
        const std::shared_ptr<AppState>& state_;
        const std::string& deviceId_;
        bool running_ = false;
    };

    // Asks the Keychain itself and not the state, so a test sees what would survive a restart. Any
    // outcome of the read other than a found item gives false.
    bool pinned()
    {
        return std::holds_alternative<Keychain::Found<std::vector<std::uint8_t>>>(
            runOnOwnLoop(Keychain::readLocalHTTPSCA(tovrin.deviceId)));
    }

    // Nothing of a login is left: not in memory, not in the Keychain, not on the device.
    void expectNoLogin()
    {
        EXPECT_FALSE(state->sessions->contains(tovrin.deviceId));
        EXPECT_EQ(stored(), std::nullopt);
        EXPECT_EQ(connection(), ConnectionState::notAuthenticated);
        EXPECT_TRUE(state->connecting->empty());
        for (const auto& logout : requestsFor("user.logout")) {
            // Cuts the 7 characters of "Bearer " so that the bare token can be tried: "Bearer
            // access-1" gives "access-1". A logout without the header leaves an empty string, on
            // which substr(7) throws std::out_of_range, so the test fails there too.
            const auto token = logout.header("Authorization").value_or("").substr(7);
            EXPECT_FALSE(accounts.accepts(token)) << "the login was logged out";
        }
    }

    // The device offers these shares to every account, each with an SMB password of its own.
    void offerShares(const std::vector<std::string>& sharenames)
    {
        json::Json shares = json::Json::array();
        for (const auto& sharename : sharenames)
            shares.push_back({{"name", sharename}, {"path", "/srv/" + sharename}, {"sharename", sharename}});
        // The handler keeps its own copy of the serialised list, because it answers requests long
        // after the local JSON value is gone.
        accounts.onAuthenticated("files.shares",
                                 [result = shares.dump()](const testing::ReceivedRequest&) { return DeviceReply::result(result); });
        // The password is built from the account's id, so account 8 gets "pw-8". A test can then
        // tell from a mount which login it was made with.
        accounts.onAccountRequest("files.sharePassword",
                                  [](const std::string& id) { return DeviceReply::result(json::Json("pw-" + id).dump()); });
    }

    // The user name that the volume at `url` (as the file system lists it) was last mounted with.
    std::string mountedBy(const std::string& url) const
    {
        // Goes through the mounts in order and lets a later match replace an earlier one. A share
        // mounted first by Ada and then by Bo therefore gives Bo's SMB user, and a URL that was
        // not mounted gives an empty string.
        std::string user;
        for (const auto& mount : fileSystem->mounts())
            if (platform::netfs::shareKey(mount.url) + "/" == url)
                user = mount.user;
        return user;
    }

    ForegroundRuns foregroundRuns{state, tovrin.deviceId};
};

TEST_F(AppStateSignInTest, ASignInStoresTheSessionAndSavesTheDeviceWithTheAccount)
{
    // A second account's profile is in the record before the sign-in. Without it, a sign-in that
    // replaced the whole record instead of adding to it would go unnoticed.
    auto before = saved();
    before.saveAccountProfile("9", "Cy", "sea", std::nullopt, "member");
    save({before});
    start();
    // The account refresh that follows the sign-in waits: what is read is the sign-in's own record.
    ReplyGate refresh;
    device.holdReplies("user.get", refresh);
    runToEnd(loop, signIn("7", "secret"));

    const auto session = stored();
    ASSERT_TRUE(session);
    EXPECT_EQ(session->accountId, "7");
    // The session read back from the Keychain has to equal the one in memory, otherwise the next
    // launch would go on with a different login than this one.
    EXPECT_EQ(state->sessions->at(tovrin.deviceId), *session);
    EXPECT_EQ(connection(), ConnectionState::connected);
    EXPECT_EQ(state->connectionHosts->at(tovrin.deviceId), host);
    EXPECT_TRUE(state->connecting->empty());

    const auto record = savedRecord();
    ASSERT_TRUE(record);
    EXPECT_EQ(record->host, host) << "the saved record is kept";
    EXPECT_EQ(record->accountProfile("9"), before.accountProfile("9")) << "other accounts stay";
    EXPECT_EQ(record->accountProfile("7"),
              (SavedAccountProfile{.name = "Ada", .wallpaperId = "default", .wallpaperBrandColorHsl = "0 0% 50%",
                                   .role = "member"}));
    EXPECT_EQ(record->lastAccountId, "7");
    EXPECT_EQ(state->lastAccountId(tovrin.deviceId), "7");
    EXPECT_EQ(record->userName, "Ada");
    EXPECT_EQ(state->lastAccountId("unknown"), std::nullopt);
}

TEST_F(AppStateSignInTest, OnlyAccountIdZeroIsSavedAsTheOwner)
{
    // Without user.get the account refresh writes nothing over the sign-in's profile.
    device.onProcedure("user.get", [](const testing::ReceivedRequest&) { return DeviceReply::error(500, "down"); });
    struct Case {
        std::string accountId;
        std::string role;
    };
    // The id is compared as text. Read as numbers, "00" and " 0" would be zero as well and would
    // wrongly become owners; only the exact string "0" may.
    const Case cases[] = {{"0", "owner"}, {"00", "member"}, {" 0", "member"}, {"1", "member"}};
    for (const auto& c : cases)
        accounts.add({c.accountId, "Account " + c.accountId, "pw"});
    startSaved();
    for (const auto& c : cases) {
        SCOPED_TRACE("account \"" + c.accountId + "\"");
        // From the second case on, this signs in over the login of the case before, with no
        // disconnect between them.
        ASSERT_EQ(signInFailure(c.accountId, "pw"), "");
        const auto profile = savedRecord()->accountProfile(c.accountId);
        ASSERT_TRUE(profile);
        EXPECT_EQ(profile->role, c.role);
    }
}

TEST_F(AppStateSignInTest, ATypedAddressDeviceIsSavedAsListedAndKeepsItsProbe)
{
    tovrin.identity.device = "Tovrin Torsk";
    testing::answerIdentity(device, tovrin.identity);
    start();
    // Nothing is saved in this test, so the typed address is what gets the device listed. Without
    // this step the sign-in would be refused for want of a listed device.
    ASSERT_EQ(std::get<AppState::AddressDevice>(runToEnd(loop, state->connectByAddress(host))).deviceId, tovrin.deviceId);
    // Inserted by hand so that the later check for an empty set proves something: the sign-in has
    // to take the claim away once the device is saved.
    state->explicitlyClaimedDeviceIds.mutate([&](auto& ids) { ids.insert(tovrin.deviceId); });
    // A copy taken before the sign-in, since the sign-in changes the listing that the saved record
    // is compared with.
    const auto listed = *state->device(tovrin.deviceId);
    // The account refresh that follows would replace the addresses with those the device reports.
    ReplyGate refresh;
    device.holdReplies("user.get", refresh);
    runToEnd(loop, signIn("8", "hunter2"));

    const auto record = savedRecord();
    ASSERT_TRUE(record);
    EXPECT_EQ(record->name, listed.name);
    EXPECT_EQ(record->host, listed.host);
    EXPECT_EQ(record->addresses, listed.addresses);
    EXPECT_EQ(record->model, "Tovrin Torsk");
    EXPECT_EQ(record->lastAccountId, "8");
    EXPECT_EQ(record->browserConnection, std::nullopt);
    EXPECT_TRUE(state->manuallyIdentifiedCandidates->empty());
    EXPECT_TRUE(state->explicitlyClaimedDeviceIds->empty());
    // The saved device keeps the probe made for the typed address, so it counts as online at once
    // and needs no new identification first.
    const auto& probe = state->probes->at(tovrin.deviceId);
    EXPECT_EQ(probe.host, host);
    ASSERT_TRUE(probe.identity);
    EXPECT_EQ(probe.identity->device, "Tovrin Torsk");
    // The device moves from the manually identified candidates to the saved devices. It must
    // appear once, not once from each source.
    ASSERT_EQ(state->devices->size(), 1u);
    EXPECT_TRUE(state->devices->front().saved);
    EXPECT_EQ(state->devices->front().reachability, DeviceReachability::online);
}

TEST_F(AppStateSignInTest, ASignInStartsTheAccountRefreshAndAForegroundSynchronisation)
{
    offerShares({"Photos", "Docs"});
    startSaved();
    ASSERT_EQ(signInFailure("8", "hunter2"), "");
    // Waits for two independent pieces of work that outlast the sign-in. The sign-in itself saves
    // account 8 as "member", so "admin" can only have come from the refresh; the empty set shows
    // that the mounts have ended.
    ASSERT_TRUE(runUntil(loop, [&] {
        const auto profile = savedRecord()->accountProfile("8");
        return profile && profile->role == "admin" && state->mountsInProgress->empty();
    })) << "the refresh records the device's own role";

    EXPECT_EQ(requestsFor("system.getIpAddresses").size(), 1u);
    EXPECT_EQ(foregroundRuns.started, 1);
    const auto mounts = fileSystem->mounts();
    ASSERT_EQ(mounts.size(), 2u);
    for (const auto& mount : mounts) {
        // The SMB user and password are those of account 8, which shows that the share passwords
        // were fetched with the new login.
        EXPECT_EQ(mount.user, "smb-8");
        EXPECT_EQ(mount.password, "pw-8");
        EXPECT_FALSE(mount.openOptions.contains("UIOption")) << "a foreground mount may ask the user";
    }
    EXPECT_TRUE(*state->networkVolumeAccessPrimed);
}

TEST_F(AppStateSignInTest, AccountSwitchDuringAMountOfTheOldLoginLeavesOnlyTheNewAccountsVolumes)
{
    using namespace std::chrono_literals;
    offerShares({"Photos", "Docs"});
    // Puts a login that the device accepts into the Keychain before the launch, with a time
    // 3,600,000 ms, one hour, ahead of the test clock. The launch can then mount as Ada without a
    // sign-in.
    runOnOwnLoop(Keychain::setSession(accounts.signIn(tovrin.deviceId, "7", clock.millisecondsSince1970() + 3'600'000),
                                      tovrin.deviceId));
    // Has to come before the start, as the launch begins to mount by itself and its first mount
    // must already be caught.
    fileSystem->holdMounts();
    startSaved();
    ASSERT_TRUE(runUntil(loop, [&] { return fileSystem->heldMounts() == 1; })) << "Ada's launch run mounts";

    Task<void> signInOfBo(loop.get_executor(), signIn("8", "hunter2"));
    // Lets Bo's sign-in go as far as it can while Ada's mount is held, so that it is truly waiting
    // when the mount is released.
    testing::runUntilIdle(loop);
    fileSystem->releaseMounts();
    ASSERT_TRUE(runUntil(loop, [&] { return state->mountsInProgress->empty(); })) << "Ada's run ends";
    // Bo's sign-in looks again every 0.1 s.
    clock.advance(100ms);
    runToEnd(loop, signInOfBo);
    ASSERT_TRUE(runUntil(loop, [&] { return state->mountsInProgress->empty(); }));
    // Ada's run came from the launch and does not count as a foreground run, so the one counted
    // run is Bo's.
    EXPECT_EQ(foregroundRuns.started, 1) << "Bo's foreground run";

    const auto volumes = fileSystem->mountedVolumeURLs();
    // Two shares are offered, so two volumes may remain. Volumes of Ada's left beside Bo's would
    // make it more, and the loop below checks whose they are.
    EXPECT_EQ(volumes.size(), 2u);
    for (const auto& volume : volumes)
        EXPECT_EQ(mountedBy(volume.remountURL.value_or("")), "smb-8") << volume.path;
    // This list also holds mounts that have since been let go, among them Ada's. The filter leaves
    // her launch mounts out of the check on Bo's.
    for (const auto& mount : fileSystem->mounts())
        if (mount.user == "smb-8")
            EXPECT_FALSE(mount.openOptions.contains("UIOption")) << "mounted by Bo's foreground run";
    for (const auto& share : state->deviceShares->at(tovrin.deviceId))
        EXPECT_EQ(share.status, MountStatus::mounted) << share.sharename;
}

TEST_F(AppStateSignInTest, ARefusedSignInLeavesNoLogin)
{
    accounts.add({"5", "Dee", "pw", "123456"});
    struct Case {
        const char* name;
        std::function<void()> arrange;
        std::string userId;
        std::string password;
        std::optional<std::string> code;
        std::string error;
        // How many logouts the attempt must send. It is 0 where the device refused and made no
        // login, and 1 where the login was made but could not be stored here: that login has to be
        // ended on the device, or it would live on unused.
        std::size_t logouts;
    };
    const std::string saveFailed = Config::StorageIssue(Config::StorageIssue::saveFailed).what();
    const Case cases[] = {
        {"wrong password", [] {}, "7", "wrong", std::nullopt, "Invalid credentials", 0},
        {"unknown account", [] {}, "42", "secret", std::nullopt, "Invalid credentials", 0},
        {"two-factor code asked for", [] {}, "5", "pw", std::nullopt, "Missing 2FA code", 0},
        {"wrong two-factor code", [] {}, "5", "pw", "654321", "Invalid 2FA code", 0},
        {"Keychain refuses", [&] { keychain.store().answerNext(testing::ItemOperation::update, -25308); }, "7", "secret",
         std::nullopt, SessionStorageError().what(), 1},
        {"file cannot be written", [&] { files->replaceFailure = std::errc::no_space_on_device; }, "7", "secret",
         std::nullopt, saveFailed, 1},
    };
    startSaved();
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const auto logoutsBefore = requestsFor("user.logout").size();
        // The failure is set up after the start and just before the attempt, so that it hits the
        // sign-in and not the launch.
        c.arrange();
        EXPECT_EQ(signInFailure(c.userId, c.password, c.code), c.error);
        // The write failure stays in force until it is reset, so it is cleared here before the
        // checks and the next case.
        files->replaceFailure.reset();
        EXPECT_EQ(requestsFor("user.logout").size() - logoutsBefore, c.logouts);
        expectNoLogin();
        // The record is still the one the test started with: a failed attempt leaves no profile
        // and no last account behind.
        EXPECT_EQ(savedRecord(), saved());
        EXPECT_EQ(state->configStorageIssue.get(), std::nullopt);
    }
    // The same account that was refused twice above signs in with the right code, so the refusals
    // came from the code and left nothing that blocks a later attempt.
    EXPECT_EQ(signInFailure("5", "pw", "123456"), "") << "the code the device asked for";
}

TEST_F(AppStateSignInTest, ASignInForADeviceThatIsNotListedIsRefusedUnchanged)
{
    start();
    // Forgets the field changes made by the launch. Whatever is counted from here on was caused by
    // the sign-in.
    counter.counts.clear();
    EXPECT_EQ(signInFailure("7", "secret"), DeviceIdentityUnavailableError().what());
    EXPECT_TRUE(counter.counts.empty());
    EXPECT_TRUE(device.received().empty());
}

TEST_F(AppStateSignInTest, ASignInCancelledBeforeTheLoginSendsNone)
{
    startSaved();
    Task<void> attempt(loop.get_executor(), signIn("7", "secret"));
    // The cancel comes before the loop is run again, so the attempt has had no chance to send its
    // login request.
    attempt.cancel();
    EXPECT_THROW(runToEnd(loop, attempt), CancellationError);
    EXPECT_TRUE(requestsFor("user.loginNative").empty());
    expectNoLogin();
}

TEST_F(AppStateSignInTest, ALoginThatArrivesAfterTheSignInWasCancelledIsLoggedOut)
{
    ReplyGate login;
    device.holdReplies("user.loginNative", login);
    startSaved();
    Task<void> attempt(loop.get_executor(), signIn("7", "secret"));
    ASSERT_TRUE(runUntil(loop, [&] { return login.held() == 1; }));
    // The order matters: the cancel must be in place before the reply is let through. With the
    // gate opened first, the reply could be handled in time and the sign-in could simply succeed.
    attempt.cancel();
    login.open();
    EXPECT_THROW(runToEnd(loop, attempt), CancellationError);

    const auto logouts = requestsFor("user.logout");
    ASSERT_EQ(logouts.size(), 1u);
    // The token in this header came with the reply that arrived after the cancel. The sign-in must
    // therefore still read that reply, since without the token it could not end the login on the
    // device.
    EXPECT_TRUE(logouts[0].header("Authorization").value_or("").starts_with("Bearer access-"));
    expectNoLogin();
    EXPECT_EQ(savedRecord(), saved());
}

TEST_F(AppStateSignInTest, DisconnectEndsTheSessionHereEvenWhenTheDeviceCannotBeReached)
{
    struct Case {
        const char* name;
        DeviceReply logout;
    };
    const Case cases[] = {{"device answers", DeviceReply::result("true")}, {"device unreachable", testing::droppedConnection()}};
    startSaved();
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        ASSERT_EQ(signInFailure("7", "secret"), "");
        const auto session = state->sessions->at(tovrin.deviceId);
        const auto logoutsBefore = requestsFor("user.logout").size();
        // Only the unreachable case scripts an answer. In the other case the device's usual
        // handler takes the logout and ends the login.
        if (c.logout.dropConnection)
            device.replyTo("user.logout", {c.logout});
        runToEnd(loop, state->disconnect(tovrin.deviceId));
        // A request whose connection is dropped was still received, so both cases expect one
        // logout. A failed logout must not keep the session alive here.
        EXPECT_EQ(requestsFor("user.logout").size() - logoutsBefore, 1u);
        EXPECT_FALSE(state->sessions->contains(tovrin.deviceId));
        EXPECT_FALSE(state->connectionHosts->contains(tovrin.deviceId));
        EXPECT_EQ(stored(), std::nullopt);
        EXPECT_TRUE(state->disconnecting->empty());
        EXPECT_EQ(connection(), ConnectionState::notAuthenticated);
        EXPECT_TRUE(savedRecord()) << "the device stays saved";
    }
}

TEST_F(AppStateSignInTest, ASignOutDuringTheSignInsKeychainWriteEndsTheNewLogin)
{
    using namespace std::chrono_literals;
    struct Case {
        const char* name;
        bool signedInBefore;
        bool forget;
        std::size_t logouts;
    };
    // The number at the end is the logouts expected after the login before, if any, was made. With
    // Ada signed in first there are two to end, hers and Bo's; without her only Bo's.
    const Case cases[] = {
        {"disconnect of the login before", true, false, 2},
        {"forget", false, true, 1},
        {"forget of the login before", true, true, 2},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // A Forget in an earlier case removed the device's authority, so each case pins it again
        // before it starts.
        tovrin.pin();
        startSaved();
        if (c.signedInBefore)
            ASSERT_EQ(signInFailure("7", "secret"), "");
        const auto logoutsBefore = requestsFor("user.logout").size();
        ReplyGate login;
        device.holdReplies("user.loginNative", login);
        Task<void> signInOfBo(loop.get_executor(), signIn("8", "hunter2"));
        ASSERT_TRUE(runUntil(loop, [&] { return login.held() == 1; }));
        // Bo's session reaches the Keychain slowly; the sign-out comes meanwhile.
        keychain.store().answerAfter(1s);
        // Taken before the login reply is let through. A larger number afterwards shows that the
        // sign-in has gone on to the Keychain and is waiting there.
        const auto callsBefore = keychain.store().calls().size();
        login.open();
        ASSERT_TRUE(runUntil(loop, [&] { return keychain.store().calls().size() > callsBefore; }));
        Task<void> signOut(loop.get_executor(),
                           c.forget ? state->forget(tovrin.deviceId) : state->disconnect(tovrin.deviceId));
        testing::runUntilIdle(loop);
        // Later Keychain calls answer at once again, while the one already under way still needs
        // its second. Advancing the clock then lets Bo's write end after the sign-out has begun,
        // which is the order under test.
        keychain.store().answerAfter(0s);
        clock.advance(1s);
        EXPECT_THROW(runToEnd(loop, signInOfBo), CancellationError);
        runToEnd(loop, signOut);

        EXPECT_EQ(requestsFor("user.logout").size() - logoutsBefore, c.logouts) << "Bo's login ends on the device";
        expectNoLogin();
        // A disconnect keeps the record and a Forget removes it, even though the overtaken sign-in
        // was about to save the device.
        EXPECT_EQ(savedRecord().has_value(), !c.forget);
        stop();
    }
}

TEST_F(AppStateSignInTest, ASharedFolderHeldOpenStopsSignInSignOutAndForgettingAndKeepsTheSession)
{
    startSaved();
    ASSERT_EQ(signInFailure("7", "secret"), "");
    const auto session = state->sessions->at(tovrin.deviceId);
    fileSystem->makeBusy(mountShare("docs"));
    const auto logins = requestsFor("user.loginNative").size();

    // A sign-in for another account first lets go of the shares of the account before. With one of
    // them busy it has to fail before any login is sent, or the device would hold a login that
    // nobody uses.
    EXPECT_EQ(signInFailure("8", "hunter2"), ShareUnmountError().what());
    EXPECT_EQ(requestsFor("user.loginNative").size(), logins) << "no login is tried";
    EXPECT_THROW(runToEnd(loop, state->disconnect(tovrin.deviceId)), ShareUnmountError);
    EXPECT_THROW(runToEnd(loop, state->forget(tovrin.deviceId)), ShareUnmountError);
    EXPECT_TRUE(pinned()) << "nothing of the device is forgotten";
    EXPECT_EQ(savedRecord()->lastAccountId, "7");
    // Two sign-outs were tried and neither sent a logout. The unmount comes first, so a refusal
    // there leaves the login untouched.
    EXPECT_TRUE(requestsFor("user.logout").empty());
    EXPECT_EQ(connection(), ConnectionState::connected);
    EXPECT_EQ(state->sessions->at(tovrin.deviceId), session);
    EXPECT_EQ(stored(), session);
    // Sends a request with the session, because equal copies in memory and in the Keychain would
    // not show that the device still accepts it.
    EXPECT_EQ(runToEnd(loop, Tovrind::user(*state->target(tovrin.deviceId), session)).userId, "7")
        << "the session still works";
}

TEST_F(AppStateSignInTest, ADisconnectKeepsASignInThatEndsWhileItUnmounts)
{
    startSaved();
    ASSERT_EQ(signInFailure("7", "secret"), "");
    mountShare("docs");
    fileSystem->holdNextUnmount();
    Task<void> disconnect(loop.get_executor(), state->disconnect(tovrin.deviceId));
    ASSERT_TRUE(runUntil(loop, [&] { return fileSystem->unmountHeld(); }));
    // The hold catches the disconnect's unmount alone, so Bo's sign-in can run to its end while
    // the disconnect still waits.
    ASSERT_EQ(signInFailure("8", "hunter2"), "");
    fileSystem->releaseUnmount();
    runToEnd(loop, disconnect);

    ASSERT_TRUE(state->sessions->contains(tovrin.deviceId));
    // The disconnect was asked for while Ada was signed in. When it goes on, it must notice that
    // the session is now another login and leave that one in memory and in the Keychain.
    EXPECT_EQ(state->sessions->at(tovrin.deviceId).accountId, "8");
    EXPECT_EQ(stored(), state->sessions->at(tovrin.deviceId));
    EXPECT_EQ(connection(), ConnectionState::connected);
    EXPECT_EQ(requestsFor("user.logout").size(), 1u) << "Ada's login ends on the device";
}

TEST_F(AppStateSignInTest, AForgetEndsASignInThatEndsWhileItUnmounts)
{
    startSaved();
    ASSERT_EQ(signInFailure("7", "secret"), "");
    mountShare("docs");
    fileSystem->holdNextUnmount();
    Task<void> forget(loop.get_executor(), state->forget(tovrin.deviceId));
    ASSERT_TRUE(runUntil(loop, [&] { return fileSystem->unmountHeld(); }));
    // The same interleaving as with a disconnect, but with the opposite outcome: a Forget is about
    // the device and not about one login, so it also ends the login that came while it waited.
    ASSERT_EQ(signInFailure("8", "hunter2"), "");
    fileSystem->releaseUnmount();
    runToEnd(loop, forget);

    expectNoLogin();
    EXPECT_FALSE(savedRecord().has_value());
    EXPECT_EQ(requestsFor("user.logout").size(), 2u) << "Ada's and Bo's logins end on the device";
}

TEST_F(AppStateSignInTest, AForgetDuringTheLoginEndsTheLoginTheDeviceMade)
{
    struct Case {
        const char* name;
        bool pageCancelsFirst;
    };
    // In the first case the Forget alone has to stop the sign-in; in the second the sign-in is
    // already cancelled when the Forget comes. Either way exactly one login was made and exactly
    // one logout must follow.
    const Case cases[] = {{"forget alone", false}, {"the page cancels the sign-in, then forgets", true}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        tovrin.pin();
        startSaved();
        const auto loginsBefore = requestsFor("user.loginNative").size();
        const auto logoutsBefore = requestsFor("user.logout").size();
        ReplyGate login;
        device.holdReplies("user.loginNative", login);
        Task<void> attempt(loop.get_executor(), signIn("7", "secret"));
        ASSERT_TRUE(runUntil(loop, [&] { return login.held() == 1; }));
        if (c.pageCancelsFirst)
            attempt.cancel();
        // The device has made the login; its reply comes once the Forget has signed the device out.
        const auto marks = counter["disconnecting"];
        Task<void> forget(loop.get_executor(), state->forget(tovrin.deviceId));
        ASSERT_TRUE(runUntil(loop, [&] { return forget.isFinished() || counter["disconnecting"] >= marks + 2; }));
        testing::runUntilIdle(loop);
        login.open();
        EXPECT_THROW(runToEnd(loop, attempt), CancellationError);
        runToEnd(loop, forget);

        EXPECT_EQ(requestsFor("user.loginNative").size() - loginsBefore, 1u);
        EXPECT_EQ(requestsFor("user.logout").size() - logoutsBefore, 1u) << "the login ends on the device";
        // Asks the device's side. One login and one logout would also be counted if the logout had
        // carried a wrong token, but then a login would still be live.
        EXPECT_EQ(accounts.liveLogins(), 0u);
        expectNoLogin();
        EXPECT_FALSE(savedRecord().has_value());
        EXPECT_FALSE(pinned());
        stop();
    }
}

TEST_F(AppStateSignInTest, AForgetThatEndsWhileTheSignInChoosesItsHostIsNotUndone)
{
    startSaved();
    ReplyGate login;
    device.holdReplies("user.loginNative", login);
    Task<void> attempt(loop.get_executor(), signIn("7", "secret"));
    ASSERT_TRUE(runUntil(loop, [&] { return login.held() == 1; }));
    // The network changes before the session is stored, so the sign-in races the device's hosts
    // again after its store; the device's answer to that race waits.
    runToEnd(loop, Tovrind::invalidateResolvedHost(*state->target(tovrin.deviceId)));
    ReplyGate race;
    const auto identity = DeviceReply::result(
        json::Json{{"id", tovrin.deviceId}, {"device", tovrin.identity.device}, {"onboarded", true}}.dump());
    auto heldIdentity = identity;
    // The first identity answer has its body behind the gate, while the second is complete at
    // once. So the sign-in's race hangs, and a later question to the same host does not.
    heldIdentity.pieces = {{.bytes = identity.body, .gate = race}};
    device.replyTo("system.discoveryInfo", {heldIdentity, identity});
    login.open();
    ASSERT_TRUE(runUntil(loop, [&] { return race.held() == 1; }));
    // The sign-in is past its Keychain write but has not ended. The Forget therefore meets a
    // stored session whose sign-in could still save the device again.
    ASSERT_TRUE(stored().has_value());

    // A new address of the device, which does not answer, gives the Forget a race of its own.
    tovrin.addHost("192.168.1.41").replyTo("system.discoveryInfo", {testing::droppedConnection()});
    state->config.mutate([&](Config& all) {
        auto record = *savedRecord();
        record.addresses = {"192.168.1.41"};
        all.save(record);
    });
    runToEnd(loop, state->forget(tovrin.deviceId));
    // The race is answered only after the Forget has ended. The sign-in then wakes up with a host
    // for a device that is gone, and it must give up instead of writing the record back.
    race.open();
    EXPECT_THROW(runToEnd(loop, attempt), CancellationError);

    EXPECT_FALSE(savedRecord().has_value());
    // Loads the configuration from storage afresh, so that a record written back by the late
    // sign-in would be found even if memory did not show it.
    EXPECT_EQ(Config::load(platform::bundle::applicationGroupIdentifier).config.savedDevices().count(tovrin.deviceId), 0u);
    EXPECT_EQ(state->device(tovrin.deviceId), std::nullopt);
    EXPECT_EQ(accounts.liveLogins(), 0u);
    expectNoLogin();
}

TEST_F(AppStateSignInTest, DisconnectWithoutASessionSendsNoLogout)
{
    startSaved();
    // Without a session there is no token to end, so the disconnect has to succeed without talking
    // to the device about a logout.
    runToEnd(loop, state->disconnect(tovrin.deviceId));
    EXPECT_TRUE(requestsFor("user.logout").empty());
    EXPECT_EQ(connection(), ConnectionState::notAuthenticated);
}

TEST_F(AppStateSignInTest, ASignOutWhileTheKeychainRetryReadsStaysDone)
{
    using namespace std::chrono_literals;
    struct Case {
        const char* name;
        bool cached;
        bool forget;
    };
    const Case cases[] = {
        {"disconnect, cached session", true, false},
        {"disconnect, no cached session", false, false},
        {"forget", true, true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        startSaved();
        // Written after the start, as the session that the retry is to find. The sign-out has to
        // delete it although the state may not hold it.
        runOnOwnLoop(Keychain::setSession(sessionOf(tovrin.deviceId), tovrin.deviceId));
        // As a launch with the Keychain locked leaves it: the device waits for the retry, with the
        // session this process last knew or without.
        state->unavailableSessionIds.mutate([&](auto& ids) { ids.insert(tovrin.deviceId); });
        if (c.cached)
            state->sessions.mutate([&](auto& all) { all.insert_or_assign(tovrin.deviceId, sessionOf(tovrin.deviceId)); });

        // The Keychain answers the retry's read only once the sign-out has begun.
        keychain.store().answerAfter(1s);
        Task<void> retry(loop.get_executor(), state->retryUnavailableSessions());
        // Drives the retry to its Keychain read while the delay is set. The delay is then taken
        // back, so the sign-out's own calls answer at once and overtake the read.
        testing::runUntilIdle(loop);
        keychain.store().answerAfter(0s);
        Task<void> signOut(loop.get_executor(),
                           c.forget ? state->forget(tovrin.deviceId) : state->disconnect(tovrin.deviceId));
        // The retry is still waiting for its read, so it is the sign-out that takes the device off
        // the list. Only then does the clock move and the read deliver a session that must no
        // longer be taken up.
        ASSERT_TRUE(runUntil(loop, [&] { return !state->unavailableSessionIds->contains(tovrin.deviceId); }));
        clock.advance(1s);
        runToEnd(loop, retry);
        runToEnd(loop, signOut);

        EXPECT_FALSE(state->sessions->contains(tovrin.deviceId));
        EXPECT_FALSE(state->unavailableSessionIds->contains(tovrin.deviceId));
        EXPECT_EQ(stored(), std::nullopt);
        if (!c.forget)
            EXPECT_EQ(connection(), ConnectionState::notAuthenticated);
        stop();
    }
}

TEST_F(AppStateSignInTest, ASignOutEndsTheKeychainReadsThatBeganBeforeIt)
{
    using namespace std::chrono_literals;
    struct Case {
        const char* name;
        bool launch;  // the launch's read, else the retry of a session the Keychain could not give out
        bool forget;
    };
    const Case cases[] = {
        {"retry, disconnect", false, false},
        {"retry, forget", false, true},
        {"launch, disconnect", true, false},
        {"launch, forget", true, true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        tovrin.pin();
        // Each case starts from an empty item. For the retry cases the start must find no session,
        // as theirs is written only afterwards.
        runOnOwnLoop(Keychain::deleteSession(tovrin.deviceId));
        if (c.launch) {
            runOnOwnLoop(Keychain::setSession(sessionOf(tovrin.deviceId), tovrin.deviceId));
            // Set before the start, so that it is the launch's own read that takes a second.
            keychain.store().answerAfter(1s);
        }
        startSaved();
        // Only the retry cases have such a task. In the launch cases the read belongs to the state
        // and there is nothing here to wait for.
        std::optional<Task<void>> retry;
        if (!c.launch) {
            // As a launch with the Keychain locked leaves it, without a session known here.
            runOnOwnLoop(Keychain::setSession(sessionOf(tovrin.deviceId), tovrin.deviceId));
            state->unavailableSessionIds.mutate([&](auto& ids) { ids.insert(tovrin.deviceId); });
            keychain.store().answerAfter(1s);
            retry.emplace(loop.get_executor(), state->retryUnavailableSessions());
            testing::runUntilIdle(loop);
        }
        keychain.store().answerAfter(0s);
        ASSERT_EQ(connection(), ConnectionState::connecting) << "no session is known here yet";

        // The read answers while the sign-out unmounts the shares.
        mountShare("docs");
        fileSystem->holdNextUnmount();
        Task<void> signOut(loop.get_executor(),
                           c.forget ? state->forget(tovrin.deviceId) : state->disconnect(tovrin.deviceId));
        ASSERT_TRUE(runUntil(loop, [&] { return fileSystem->unmountHeld(); }));
        // The clock moves while the unmount is held, so the read delivers its session in the
        // middle of the sign-out. If that session were taken up, the device would be signed in
        // again after the user had signed it out.
        clock.advance(1s);
        fileSystem->releaseUnmount();
        if (retry)
            runToEnd(loop, *retry);
        runToEnd(loop, signOut);

        EXPECT_FALSE(state->sessions->contains(tovrin.deviceId));
        EXPECT_EQ(stored(), std::nullopt);
        EXPECT_EQ(connection(), ConnectionState::notAuthenticated);
        EXPECT_EQ(savedRecord().has_value(), !c.forget);
        stop();
    }
}

TEST_F(AppStateSignInTest, ASignOutThatCannotUnmountKeepsTheSessionTheLaunchWasReading)
{
    using namespace std::chrono_literals;
    // A login the device knows: the launch goes on to use it while the sign-out fails.
    const auto session = accounts.signIn(tovrin.deviceId, "7", clock.millisecondsSince1970() + 3'600'000);
    runOnOwnLoop(Keychain::setSession(session, tovrin.deviceId));
    keychain.store().answerAfter(1s);
    startSaved();
    // The launch's read keeps its second, while calls made from now on answer at once. The Forget
    // therefore does not wait for the Keychain before it reaches the unmount.
    keychain.store().answerAfter(0s);
    // Two settings on one unmount: it is first held, so that the read can answer meanwhile, and
    // once released it is refused because the share is busy.
    fileSystem->makeBusy(mountShare("docs"));
    fileSystem->holdNextUnmount();
    Task<void> forget(loop.get_executor(), state->forget(tovrin.deviceId));
    ASSERT_TRUE(runUntil(loop, [&] { return fileSystem->unmountHeld(); }));
    clock.advance(1s);
    fileSystem->releaseUnmount();
    EXPECT_THROW(runToEnd(loop, forget), ShareUnmountError);

    // A sign-out that fails must not leave the launch's read without effect. The device has to
    // leave the connecting state with the session that was read, or it would appear to connect for
    // good.
    ASSERT_TRUE(runUntil(loop, [&] { return connection() != ConnectionState::connecting; }));
    EXPECT_EQ(connection(), ConnectionState::connected);
    EXPECT_EQ(state->sessions->at(tovrin.deviceId), session);
    // Lets the remaining work run out before the Keychain is read, so that a deletion still on its
    // way from the failed Forget would show.
    testing::runUntilIdle(loop);
    EXPECT_EQ(stored(), session);
}

TEST_F(AppStateSignInTest, ForgetDropsEveryTraceButTheProbe)
{
    startSaved();
    ASSERT_EQ(signInFailure("7", "secret"), "");
    // Recorded by hand with a known host, so that there is surely a probe whose survival can be
    // checked after the Forget.
    state->recordProbe(tovrin.deviceId, host, Tovrind::DiscoveryInfo{tovrin.deviceId, "Tovrin Home", true});
    runToEnd(loop, state->forget(tovrin.deviceId));
    EXPECT_EQ(savedRecord(), std::nullopt);
    EXPECT_EQ(Config::load(platform::bundle::applicationGroupIdentifier).config.savedDevices().count(tovrin.deviceId), 0u);
    EXPECT_FALSE(pinned());
    EXPECT_EQ(stored(), std::nullopt);
    EXPECT_EQ(requestsFor("user.logout").size(), 1u);
    EXPECT_FALSE(state->connectionHosts->contains(tovrin.deviceId));
    EXPECT_TRUE(state->probes->contains(tovrin.deviceId));
    EXPECT_EQ(state->device(tovrin.deviceId), std::nullopt);
}

// A quit at any step of a Disconnect or Forget whose unmounts get no answer ends at once: the
// unmount under way is left to the file system, the others stay mounted, the device hears of no
// logout before its shares are let go, and the next launch finds the device signed out (and
// after Forget unknown), so that it signs nothing in and mounts nothing, and finishes the sign-out:
// the session's item and the volumes the quit left go.
TEST_F(AppStateSignInTest, AQuitAtAnyStepOfASignOutEndsAtOnceAndTheNextLaunchFindsItDone)
{
    // The steps stand in the order a sign-out goes through them. The device hears a logout from
    // the logout step on, which is why the cases expect 0 before it and 1 from there.
    enum class Step { firstUnmount, laterUnmount, sessionDelete, logout, authorityDelete };
    struct Case {
        const char* name;
        bool forget;
        Step step;
        std::size_t logouts;
    };
    const Case cases[] = {
        {"disconnect, at the first unmount", false, Step::firstUnmount, 0},
        {"disconnect, at a later unmount", false, Step::laterUnmount, 0},
        {"disconnect, while the Keychain deletes the session", false, Step::sessionDelete, 0},
        {"disconnect, during the logout", false, Step::logout, 1},
        {"forget, at the first unmount", true, Step::firstUnmount, 0},
        {"forget, at a later unmount", true, Step::laterUnmount, 0},
        {"forget, while the Keychain deletes the session", true, Step::sessionDelete, 0},
        {"forget, during the logout", true, Step::logout, 1},
        {"forget, while the Keychain drops the device's authority", true, Step::authorityDelete, 1},
    };
    const std::vector<std::string> sharenames{"docs", "music", "photos"};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        tovrin.pin();
        const auto mountsBefore = fileSystem->mounts().size();
        offerShares(sharenames);
        startSaved();
        ASSERT_EQ(signInFailure("7", "secret"), "");
        const auto mountsSignedIn = fileSystem->mounts().size();
        // A precondition for the counts below: all three shares were mounted by this sign-in, so
        // the sign-out has three unmounts to make.
        ASSERT_EQ(mountsSignedIn - mountsBefore, sharenames.size());
        const auto unmountsBefore = fileSystem->unmounts().size();
        const auto logoutsBefore = requestsFor("user.logout").size();

        // The quit comes while the step waits; a Keychain call is under way when it comes.
        std::optional<Task<void>> signOut;
        bool reached = false;
        // Runs inside the Keychain call and cancels the task from there. It refers to signOut,
        // which is still empty at this point and is filled before any deletion can call the hook.
        const auto quitDuringTheCall = [&](testing::ScriptedGenericPasswordStore::Items&) {
            reached = true;
            signOut->cancel();
        };
        ReplyGate logout;
        switch (c.step) {
        case Step::firstUnmount:
            fileSystem->holdNextUnmount();
            break;
        case Step::laterUnmount:
            // Holds the unmount of the second of the three shares, so that one unmount has already
            // ended when the quit comes.
            fileSystem->holdNextUnmount("/gvfs/smb-share:192.168.1.40,music");
            break;
        case Step::sessionDelete:
            keychain.store().beforeNext(testing::ItemOperation::remove, quitDuringTheCall);
            break;
        case Step::logout:
            device.holdReplies("user.logout", logout);
            break;
        case Step::authorityDelete:
            // The session's item goes first.
            keychain.store().beforeNext(testing::ItemOperation::remove, [&](auto&) {
                keychain.store().beforeNext(testing::ItemOperation::remove, quitDuringTheCall);
            });
            break;
        }
        signOut.emplace(loop.get_executor(), c.forget ? state->forget(tovrin.deviceId) : state->disconnect(tovrin.deviceId));
        // Each step announces itself in its own way: a held unmount, a held logout, or the flag
        // set by the Keychain hook. One wait covers them all.
        ASSERT_TRUE(runUntil(loop, [&] { return fileSystem->unmountHeld() || logout.held() == 1 || reached; }));

        // As the application quits: its work is cancelled and waited for, then the state stops.
        signOut->cancel();
        try {
            runToEnd(loop, *signOut);
        } catch (const CancellationError&) {
            // A quit ends it as it may.
        }
        stop();
        // An unmount that is still held is not counted. That makes 0 for a quit at the first, 1 at
        // the later one, and 3 for the steps that come after the unmounts.
        const auto unmounted = c.step == Step::firstUnmount ? 0u : c.step == Step::laterUnmount ? 1u : sharenames.size();
        EXPECT_EQ(fileSystem->unmounts().size() - unmountsBefore, unmounted) << "no unmount starts after the quit";
        EXPECT_EQ(requestsFor("user.logout").size() - logoutsBefore, c.logouts);
        // Expected for every step of a Forget, even a quit at the first unmount: the device's
        // authority is gone before the next launch and not only after it.
        EXPECT_EQ(pinned(), !c.forget);
        // The file system ends the unmount later; nobody hears it.
        fileSystem->releaseUnmount();
        logout.open();
        testing::runUntilIdle(loop);

        start();
        // Moves the test clock on so that work the launch has put off for up to that long also
        // runs before the checks.
        clock.advance(std::chrono::seconds(15));
        testing::runUntilIdle(loop);
        EXPECT_FALSE(state->sessions->contains(tovrin.deviceId));
        EXPECT_EQ(stored(), std::nullopt) << "a session item the quit left is deleted now";
        EXPECT_EQ(savedRecord().has_value(), !c.forget);
        EXPECT_EQ(fileSystem->mounts().size(), mountsSignedIn) << "the next launch mounts nothing";
        for (const auto& sharename : sharenames)
            EXPECT_FALSE(Mounter::isMountPoint("/gvfs/smb-share:192.168.1.40," + sharename))
                << "the next launch lets go what the sign-out left mounted";
        stop();
    }
}

TEST_F(AppStateSignInTest, AForgetThatCannotWriteLeavesTheDeviceSavedButSignedOutAndUntrusted)
{
    startSaved();
    ASSERT_EQ(signInFailure("7", "secret"), "");
    // Set after the sign-in, whose own save has to succeed. The next write is the one with which
    // the Forget removes the record.
    files->replaceFailure = std::errc::no_space_on_device;
    EXPECT_THROW(runToEnd(loop, state->forget(tovrin.deviceId)), Config::StorageIssue);
    EXPECT_TRUE(savedRecord());
    // The failed write brings back neither the authority nor the session. Only the record stays,
    // so the device is still listed and can be forgotten once more.
    EXPECT_FALSE(pinned());
    EXPECT_EQ(stored(), std::nullopt);
    const auto listed = state->device(tovrin.deviceId);
    ASSERT_TRUE(listed);
    EXPECT_TRUE(listed->saved);
    EXPECT_EQ(listed->connection, ConnectionState::notAuthenticated);
}

TEST_F(AppStateSignInTest, TrustIsEstablishedOnlyWhereItIsMissing)
{
    save({saved()});
    start();
    auto requests = device.received().size();
    runToEnd(loop, state->ensureDeviceTrust(tovrin.deviceId));
    EXPECT_EQ(device.received().size(), requests) << "pinned already: no request";
    EXPECT_FALSE(state->probes->contains(tovrin.deviceId));

    // With the authority removed, the same call has to ask the device for it again. That shows it
    // was the pin which kept the first call silent.
    runToEnd(loop, Keychain::deleteLocalHTTPSCA(tovrin.deviceId));
    runToEnd(loop, state->ensureDeviceTrust(tovrin.deviceId));
    EXPECT_TRUE(pinned());
    // The enrolment ends with an identification of the device, and the host that answered is
    // recorded as a probe. The first call asked nothing and so recorded nothing.
    ASSERT_TRUE(state->probes->contains(tovrin.deviceId));
    EXPECT_EQ(state->probes->at(tovrin.deviceId).host, host);
}

TEST_F(AppStateSignInTest, AFailedTrustOfASavedDeviceRecordsNoProbe)
{
    const auto info = json::Json{{"id", tovrin.deviceId}, {"device", "Tovrin Home"}, {"onboarded", true}}.dump();
    // An answer that carries a valid certificate but names another device. The enrolment has to
    // refuse it on the id alone and pin nothing.
    const auto otherIdentity =
        json::Json{{"id", "another-device"}, {"caCertificate", tovrin.authority().pem()}}.dump();
    struct Case {
        const char* name;
        std::function<void()> arrange;
        std::string error;
        // True where the failure comes after the enrolment: the authority was already stored and
        // stays. False where the enrolment itself was refused.
        bool pinnedAfter;
    };
    const Case cases[] = {
        // The enrolment's own identity check is answered; the identification after it is not.
        {"identified no more once trusted",
         [&] { device.replyTo("system.discoveryInfo", {DeviceReply::result(info), DeviceReply::error(500, "down")}); },
         DeviceIdentityUnavailableError().what(), true},
        {"enrolment refused", [&] { device.replyTo("system.localHttpsIdentity", {DeviceReply::result(otherIdentity)}); },
         LocalHTTPSTransportError(LocalHTTPSTransportError::Case::identityChanged).what(), false},
    };
    save({saved()});
    start();
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        runToEnd(loop, Keychain::deleteLocalHTTPSCA(tovrin.deviceId));
        c.arrange();
        counter.counts.clear();
        try {
            runToEnd(loop, state->ensureDeviceTrust(tovrin.deviceId));
            // ADD_FAILURE marks the test as failed but does not throw, so the checks after the
            // catch still run.
            ADD_FAILURE() << "the trust was established";
        } catch (const std::exception& error) {
            EXPECT_EQ(std::string(error.what()), c.error);
        }
        EXPECT_EQ(pinned(), c.pinnedAfter);
        EXPECT_FALSE(state->probes->contains(tovrin.deviceId));
        EXPECT_FALSE(state->connectionHosts->contains(tovrin.deviceId));
        // Zero changes means that the fields were not touched even for a moment. An entry that was
        // added and taken back would leave the set empty but would be counted here.
        EXPECT_EQ(counter["probes"], 0);
        EXPECT_EQ(counter["devices"], 0);
    }
}

TEST_F(AppStateSignInTest, AnUnsavedDeviceIsClaimedOnlyWhileItIsIdentified)
{
    runToEnd(loop, Keychain::deleteLocalHTTPSCA(tovrin.deviceId));
    start();
    // The device is neither saved nor identified at this point, so there is nothing to hold its
    // answer against and the claim is refused.
    EXPECT_THROW(runToEnd(loop, state->ensureDeviceTrust(tovrin.deviceId)), DeviceIdentityUnavailableError);
    EXPECT_FALSE(pinned());

    // Connecting by address identifies the device. The very same call that failed above can now
    // claim it.
    ASSERT_EQ(std::get<AppState::AddressDevice>(runToEnd(loop, state->connectByAddress(host))).deviceId, tovrin.deviceId);
    runToEnd(loop, state->ensureDeviceTrust(tovrin.deviceId));
    EXPECT_TRUE(pinned());
    EXPECT_TRUE(state->explicitlyClaimedDeviceIds->contains(tovrin.deviceId));

    const auto requests = device.received().size();
    runToEnd(loop, state->ensureDeviceTrust(tovrin.deviceId));
    EXPECT_EQ(device.received().size(), requests) << "claimed already: no request";
}

TEST_F(AppStateSignInTest, LeavingAnUnsavedDevicesPageWhileItIsClaimedLeavesNoAuthority)
{
    using namespace std::chrono_literals;
    runToEnd(loop, Keychain::deleteLocalHTTPSCA(tovrin.deviceId));
    start();
    ASSERT_EQ(std::get<AppState::AddressDevice>(runToEnd(loop, state->connectByAddress(host))).deviceId, tovrin.deviceId);
    const auto calls = keychain.store().calls().size();
    keychain.store().answerAfter(1s);
    Task<void> trust(loop.get_executor(), state->ensureDeviceTrust(tovrin.deviceId));
    // A growing number of calls shows that the claim is waiting for the Keychain. Removing the
    // device earlier than that would test only the refusal of an unknown device.
    ASSERT_TRUE(runUntil(loop, [&] { return keychain.store().calls().size() > calls; }));
    keychain.store().answerAfter(0s);
    state->removeManualDevice(tovrin.deviceId);
    clock.advance(1s);
    // The Keychain's answer arrives after the device has left the list. The claim must look again
    // before it ends, report the device as unavailable and leave no authority behind.
    EXPECT_THROW(runToEnd(loop, trust), DeviceIdentityUnavailableError);
    EXPECT_FALSE(state->explicitlyClaimedDeviceIds->contains(tovrin.deviceId));
    EXPECT_FALSE(pinned());
}

// Found by discovery while it was saved, the device proved itself through its pin alone. Once its
// expired session is forgotten with it, its page claims it anew from the device instead of
// failing before any request.
TEST_F(AppStateSignInTest, AForgottenDeviceThatDiscoveryFoundWhileSavedIsClaimedAgain)
{
    startSaved();
    ASSERT_EQ(signInFailure("7", "secret"), "");
    state->handleDiscoveryUpdate({Candidate{.host = host, .addresses = {}, .name = "Tovrin", .id = tovrin.deviceId,
                                            .model = std::nullopt, .onboarded = true}});
    ASSERT_TRUE(runUntil(loop, [&] { return !state->mdnsIdentifiedCandidates->empty(); }));
    runToEnd(loop, state->expireSession(tovrin.deviceId, state->sessions->at(tovrin.deviceId)));
    runToEnd(loop, state->forget(tovrin.deviceId));
    ASSERT_FALSE(pinned());
    // The device is still listed because discovery found it, although its record and its authority
    // are gone. That is the situation in which its page asks for trust.
    ASSERT_TRUE(state->device(tovrin.deviceId));

    const auto requests = device.received().size();
    runToEnd(loop, state->ensureDeviceTrust(tovrin.deviceId));
    EXPECT_GT(device.received().size(), requests);
    EXPECT_TRUE(pinned());
    EXPECT_TRUE(state->explicitlyClaimedDeviceIds->contains(tovrin.deviceId));
}

// A keyring that hangs, as one stopped or waiting on an unlock prompt: every call blocks a worker
// of its own serial queue, as libsecret's calls do, until release(); the scripted store answers
// it then. Its state outlives the store, so that a call still blocked when the state and its loop
// are gone ends on the worker alone.
class HangingKeychain final : public security::GenericPasswordStore {
public:
    explicit HangingKeychain(testing::ScriptedGenericPasswordStore& answers) : gate_(std::make_shared<Gate>(answers)) {}

    asio::awaitable<security::OSStatus> addItem(security::ItemQuery query, security::Bytes data,
                                                security::Accessibility accessibility) override
    {
        // The job holds its own share of the gate and copies of the arguments, and it does not
        // refer to this object. A call can thus stay blocked on the worker after the store has
        // been destroyed. The other three operations do the same.
        co_return co_await queue_.run([gate = gate_, query, data, accessibility] {
            gate->wait();
            // The job runs on a worker thread, while the scripted store answers through a
            // coroutine. It is therefore run on a loop of the worker's own and not on the test's
            // loop, which may be blocked or gone.
            return runOnOwnLoop(gate->answers.addItem(query, data, accessibility));
        });
    }
    asio::awaitable<security::OSStatus> updateItem(security::ItemQuery query, security::ItemUpdate update) override
    {
        co_return co_await queue_.run([gate = gate_, query, update] {
            gate->wait();
            return runOnOwnLoop(gate->answers.updateItem(query, update));
        });
    }
    asio::awaitable<security::ItemMatch> copyMatching(security::ItemQuery query) override
    {
        co_return co_await queue_.run([gate = gate_, query] {
            gate->wait();
            return runOnOwnLoop(gate->answers.copyMatching(query));
        });
    }
    asio::awaitable<security::OSStatus> deleteItem(security::ItemQuery query) override
    {
        co_return co_await queue_.run([gate = gate_, query] {
            gate->wait();
            return runOnOwnLoop(gate->answers.deleteItem(query));
        });
    }

    // Whether a call blocks a worker now.
    bool hanging() const
    {
        std::lock_guard lock(gate_->mutex);
        return gate_->waiting > 0;
    }
    // Answers the blocked call and every later one at once, then waits until the queue is empty.
    void release()
    {
        {
            // The flag changes under the mutex, so that a worker between its check and its wait
            // cannot miss it. The inner block frees the mutex before the workers are woken.
            std::lock_guard lock(gate_->mutex);
            gate_->released = true;
        }
        gate_->changed.notify_all();
        // Jobs run in order, so this empty one is reached only when the calls queued before it
        // have returned. Called from a job of the same queue, it would wait for itself.
        queue_.sync([] {});
    }

private:
    struct Gate {
        explicit Gate(testing::ScriptedGenericPasswordStore& answers) : answers(answers) {}
        void wait()
        {
            std::unique_lock lock(mutex);
            ++waiting;
            changed.wait(lock, [&] { return released; });
            --waiting;
        }
        // A reference and not a share: the scripted store has to live until the blocked calls have
        // been answered, even though the gate keeps itself alive.
        testing::ScriptedGenericPasswordStore& answers;
        mutable std::mutex mutex;
        std::condition_variable changed;
        int waiting = 0;
        // Not set back once it is true. After release() this keychain answers every call at once,
        // so a test that needs another hang creates a new one.
        bool released = false;
    };
    std::shared_ptr<Gate> gate_;
    DispatchQueue queue_ = DispatchQueue::serial("com.tovrin.tests.hanging-keychain");
};

// A quit is the application's: the work under way is cancelled, then the state is shut down.
// The fixture's stop() fails when the shut-down waits for anything that is held.
class AppStateQuitTest : public AppStateSignInTest {
protected:
    // An account with a second factor, for the quit during the code step.
    AppStateQuitTest() { accounts.add({"9", "Cy", "pw", "123456"}); }
    ~AppStateQuitTest() override
    {
        // Whatever a test left blocked ends before the fixture goes.
        endHang();
        login.open();
    }

    // Signed in as Ada with three shares mounted; answers their folders.
    std::vector<std::string> signedInWithShares()
    {
        offerShares({"docs", "music", "photos"});
        startSaved();
        // EXPECT and not ASSERT, because a failing ASSERT returns without a value and does not
        // compile in a function that has a result.
        EXPECT_EQ(signInFailure("7", "secret"), "");
        std::vector<std::string> folders;
        for (const auto& share : state->knownMounts->at(tovrin.deviceId))
            folders.push_back(share.path);
        EXPECT_EQ(folders.size(), 3u);
        return folders;
    }

    void hangKeyring()
    {
        // The wrapper passes each call on to the fixture's store once it is released, so items
        // written before the hang are still there afterwards.
        hanging = std::make_shared<HangingKeychain>(keychain.store());
        security::replaceSystemKeychain(hanging);
    }

    // Quits as the application does, all while the held step stays held: the work under way is
    // cancelled, the state shut down, and the work's end awaited.
    void quitDuring(Task<void>& work)
    {
        work.cancel();
        // Awaited before the work itself. If the shut-down needed the held step to end, it would
        // not return here.
        runToEnd(loop, state->shutdown());
        try {
            runToEnd(loop, work);
        } catch (const std::exception&) {
            // A quit ends it as it may.
        }
        stop();
    }

    // The scripted keychain of the fixture again, once the hanging one has answered all.
    void endHang()
    {
        // Makes a second call harmless, which the destructor relies on when a test has already
        // ended the hang itself.
        if (!hanging)
            return;
        // The blocked calls are answered while the scripted store they refer to is still alive,
        // and before new calls can reach that store directly.
        hanging->release();
        // The aliasing constructor with an empty owner gives a pointer that does not own the
        // store. The store is a part of the fixture, so nothing may delete it through this
        // pointer.
        security::replaceSystemKeychain(
            std::shared_ptr<security::GenericPasswordStore>(std::shared_ptr<void>(), &keychain.store()));
        hanging.reset();
    }

    // Null means that the fixture's scripted store is in place. Otherwise the object is shared
    // with the system keychain setting.
    std::shared_ptr<HangingKeychain> hanging;
    // A member and not a local, so that the destructor can open it even when a failed assertion
    // leaves the test early.
    ReplyGate login;
};

// Whatever the quit interrupts, the next launch finds the device as the user asked, and the
// sign-out finishes there: the session's item and, after Forget, the device's authority leave the
// keyring once it answers again, and the shares the app mounted are let go.
TEST_F(AppStateQuitTest, AQuitWhileTheKeyringHangsEndsAtOnceAndTheNextLaunchFinishesTheSignOut)
{
    enum class Operation { disconnect, forget, expiry };
    struct Case {
        const char* name;
        Operation operation;
        bool heldUnmount;  // the quit comes during an unmount instead
    };
    const Case cases[] = {
        {"disconnect, the session's deletion", Operation::disconnect, false},
        {"disconnect, an unmount", Operation::disconnect, true},
        {"forget, the session's deletion", Operation::forget, false},
        {"forget, an unmount", Operation::forget, true},
        {"a sign-out at expiry, the session's deletion", Operation::expiry, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        tovrin.pin();
        const auto folders = signedInWithShares();
        const auto session = state->sessions->at(tovrin.deviceId);
        if (c.heldUnmount)
            fileSystem->holdNextUnmount(folders[1]);
        hangKeyring();
        Task<void> work(loop.get_executor(), c.operation == Operation::forget   ? state->forget(tovrin.deviceId)
                                             : c.operation == Operation::expiry ? state->expireSession(tovrin.deviceId, session)
                                                                                : state->disconnect(tovrin.deviceId));
        // Waits for the step of the case: the unmount, or a Keychain call blocked on its worker.
        // Quitting earlier could cancel the work before it had begun anything.
        ASSERT_TRUE(runUntil(loop, [&] { return c.heldUnmount ? fileSystem->unmountHeld() : hanging->hanging(); }));
        quitDuring(work);

        // The next launch, while the keyring still hangs and the unmount is still held.
        start();
        EXPECT_EQ(savedRecord().has_value(), c.operation != Operation::forget);
        // The keyring cannot yet have deleted the session's item or told the launch about it. That
        // the device is signed out has to be known from what was recorded outside the keyring.
        EXPECT_FALSE(state->sessions->contains(tovrin.deviceId));
        if (c.operation != Operation::forget)
            EXPECT_EQ(connection(), ConnectionState::notAuthenticated);
        fileSystem->releaseUnmount();
        hanging->release();
        // Looks at the folders themselves and not at the number of unmounts, since some may have
        // been let go before the quit and some only by this launch.
        ASSERT_TRUE(runUntil(loop, [&] {
            return std::ranges::none_of(folders, [](const std::string& path) { return Mounter::isMountPoint(path); });
        }));
        testing::runUntilIdle(loop);
        EXPECT_EQ(stored(), std::nullopt);
        EXPECT_EQ(std::holds_alternative<Keychain::Found<std::vector<std::uint8_t>>>(
                      runOnOwnLoop(Keychain::readLocalHTTPSCA(tovrin.deviceId))),
                  c.operation != Operation::forget);
        stop();

        // Finished: a launch after it finds the same and has nothing left to do.
        const auto unmounts = fileSystem->unmounts().size();
        start();
        EXPECT_FALSE(state->sessions->contains(tovrin.deviceId));
        EXPECT_EQ(savedRecord().has_value(), c.operation != Operation::forget);
        EXPECT_EQ(fileSystem->unmounts().size(), unmounts);
        stop();
        // Only now is the scripted store put back. The released one would not hang again, so the
        // next case installs a new one.
        endHang();
    }
}

// A quit during a sign-in, its code step or an account switch whose login the device does not
// answer, or while the keyring hangs at the launch's read or the sign-in's store, ends without
// waiting for the device or the keyring. Nothing half-recorded is left: the next launch has the
// login the device had before the attempt, or none.
TEST_F(AppStateQuitTest, AQuitDuringASignInEndsAtOnceAndTheNextLaunchKeepsTheLoginItHad)
{
    enum class Held { login, keyring };
    struct Case {
        const char* name;
        bool signedInBefore;
        std::string userId;
        std::string password;
        std::optional<std::string> code;
        Held held;
    };
    const Case cases[] = {
        {"a sign-in", false, "7", "secret", std::nullopt, Held::login},
        {"the code step", false, "9", "pw", "123456", Held::login},
        {"an account switch", true, "8", "hunter2", std::nullopt, Held::login},
        {"the sign-in's store in a keyring that hangs", false, "7", "secret", std::nullopt, Held::keyring},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        tovrin.pin();
        startSaved();
        if (c.signedInBefore)
            ASSERT_EQ(signInFailure("7", "secret"), "");
        const auto before = state->sessions->contains(tovrin.deviceId)
                                ? std::optional(state->sessions->at(tovrin.deviceId)) : std::nullopt;
        // The gate of the case before has been opened and would hold nothing, so each case gets a
        // fresh one.
        login = ReplyGate();
        if (c.held == Held::login)
            device.holdReplies("user.loginNative", login);
        else
            hangKeyring();
        Task<void> work(loop.get_executor(), state->signIn(tovrin.deviceId, account(c.userId), c.password, c.code));
        ASSERT_TRUE(runUntil(loop, [&] { return c.held == Held::login ? login.held() == 1 : hanging->hanging(); }));
        quitDuring(work);

        // The keyring answers again before the next launch, so that the launch can read whatever
        // was left there.
        endHang();
        start();
        ASSERT_TRUE(runUntil(loop, [&] { return state->connecting->empty(); }));
        if (before) {
            ASSERT_TRUE(state->sessions->contains(tovrin.deviceId));
            // Compared by login and not by value, so that a session the launch has renewed would
            // still count as the one from before the attempt.
            EXPECT_TRUE(state->sessions->at(tovrin.deviceId).belongsToSameLogin(*before));
        } else if (c.held == Held::login) {
            EXPECT_FALSE(state->sessions->contains(tovrin.deviceId));
        }
        stop();
        login.open();
        // Clears what a case left in the Keychain, so that the next one starts signed out unless
        // it signs in itself.
        runToEnd(loop, Keychain::deleteSession(tovrin.deviceId));
    }
}

TEST_F(AppStateQuitTest, AQuitWhileTheLaunchReadsTheSessionFromAHungKeyringEndsAtOnce)
{
    startSaved();
    ASSERT_EQ(signInFailure("7", "secret"), "");
    stop();
    // Installed between the two launches, so the stored login is intact and the new launch's read
    // is what blocks.
    hangKeyring();
    start();
    ASSERT_TRUE(runUntil(loop, [&] { return hanging->hanging(); }));
    // The read has not answered, so it is open whether there is a login. The device must not be
    // shown as signed out on the strength of that.
    EXPECT_EQ(connection(), ConnectionState::connecting);
    // This is the point of the test: stop() has to return although the read is still blocked on
    // its worker.
    stop();

    // Nothing was lost: the keyring answers again, and the login is back.
    endHang();
    start();
    ASSERT_TRUE(runUntil(loop, [&] { return state->sessions->contains(tovrin.deviceId); }));
}

}
}
