/*
 * Checks which login counts as a device's current one, and what storing or clearing a session does
 * to the sets and caches kept beside it. A session is written to the Keychain and held in memory;
 * storeSession changes the memory side only if the Keychain accepts the write. Storing and
 * clearing drop nearly the same entries and differ in two: storing keeps the connection host,
 * clearing keeps the notification mark.
 */
#include "tests/app/state/AppStateTest.h"

namespace tovrin {
namespace {

using testing::AppStateTest;

class AppStateSessionsTest : public AppStateTest {};

TEST_F(AppStateSessionsTest, AFlowKeepsItsSessionOnlyWhileTheSameLoginIsCurrent)
{
    save({savedDevice("a")});
    start();
    const auto started = sessionOf("a");
    EXPECT_FALSE(state->hasActiveSession(started, "a"));

    auto renewed = started;
    renewed.accessToken = "renewed";
    renewed.accessExpiresAt += 60'000;
    state->sessions.mutate([&](auto& sessions) { sessions.insert_or_assign("a", renewed); });
    // A renewed access token with a later end is still the same login, so a flow begun before the
    // renewal may go on.
    EXPECT_TRUE(state->hasActiveSession(started, "a"));

    // Each pass changes one of the three identifying fields, which shows that a difference in one
    // of them is enough.
    for (auto changed : {&Tovrind::Session::deviceId, &Tovrind::Session::accountId, &Tovrind::Session::deviceToken}) {
        auto other = started;
        other.*changed += "0";
        EXPECT_FALSE(state->hasActiveSession(other, "a"));
    }

    // The login itself still matches here; the sign-out under way is what makes it inactive.
    state->disconnecting.mutate([](auto& ids) { ids.insert("a"); });
    EXPECT_FALSE(state->hasActiveSession(started, "a"));
}

TEST_F(AppStateSessionsTest, AStoredSessionDropsTheExpiryAndTheCachesAndAClearedOneKeepsTheNotificationMark)
{
    const auto id = testing::ScriptedKeychain::uniqueDeviceId();
    save({savedDevice(id)});
    start();
    // Fills six places at once. It runs before the store and again before the clear, because the
    // store has already emptied five of them.
    const auto mark = [&] {
        state->unavailableSessionIds.mutate([&](auto& ids) { ids.insert(id); });
        state->sambaAccess.mutate([&](auto& access) { access.insert_or_assign(id, AppState::SambaAccess{}); });
        state->sambaCredentials.mutate([&](auto& credentials) { credentials.insert_or_assign(id, AppState::SambaCredential{}); });
        state->expired.mutate([&](auto& ids) { ids.insert(id); });
        state->notifiedExpired.mutate([&](auto& ids) { ids.insert(id); });
        state->connectionHosts.mutate([&](auto& hosts) { hosts.insert_or_assign(id, "tovrin.local"); });
    };

    mark();
    EXPECT_TRUE(testing::runToEnd(loop, state->storeSession(sessionOf(id), id)));
    EXPECT_EQ(state->sessions->at(id), sessionOf(id));
    EXPECT_EQ(testing::runOnOwnLoop(Keychain::readSession(id)).session(), sessionOf(id));
    EXPECT_FALSE(state->unavailableSessionIds->contains(id));
    EXPECT_FALSE(state->sambaAccess->contains(id));
    EXPECT_FALSE(state->sambaCredentials->contains(id));
    EXPECT_FALSE(state->expired->contains(id));
    EXPECT_FALSE(state->notifiedExpired->contains(id));
    EXPECT_TRUE(state->connectionHosts->contains(id));

    mark();
    testing::runToEnd(loop, state->clearSession(id));
    EXPECT_FALSE(state->sessions->contains(id));
    EXPECT_EQ(testing::runOnOwnLoop(Keychain::readSession(id)).session(), std::nullopt);
    EXPECT_FALSE(state->unavailableSessionIds->contains(id));
    EXPECT_FALSE(state->sambaAccess->contains(id));
    EXPECT_FALSE(state->sambaCredentials->contains(id));
    EXPECT_FALSE(state->expired->contains(id));
    EXPECT_FALSE(state->connectionHosts->contains(id));
    // Keeping the mark means that clearing a session does not allow a second notification for the
    // same login; a new sign-in does.
    EXPECT_TRUE(state->notifiedExpired->contains(id));
}

TEST_F(AppStateSessionsTest, ASessionTheKeychainRefusesChangesNothing)
{
    const auto id = testing::ScriptedKeychain::uniqueDeviceId();
    save({savedDevice(id)});
    start();
    state->expired.mutate([&](auto& ids) { ids.insert(id); });
    // Counting starts after the set-up, so an empty map proves that the refused store changed no
    // observed field, not even for a moment.
    counter.counts.clear();
    keychain.store().answerNext(testing::ItemOperation::update, -25308);
    EXPECT_FALSE(testing::runToEnd(loop, state->storeSession(sessionOf(id), id)));
    EXPECT_TRUE(counter.counts.empty());
    EXPECT_TRUE(state->expired->contains(id));
}

}
}
