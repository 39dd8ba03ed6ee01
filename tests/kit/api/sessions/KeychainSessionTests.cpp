/*
 * Runs the reading, writing and deleting of a device's session against a scripted password store,
 * and checks both the stored item and the cached copy. A ScriptedKeychain has to exist before the
 * operation starts, since its store takes the queued answers and records the calls. The tests have
 * no direct view of the cache, so cachedSession refuses one read and takes the session that the
 * answer carries. Going through store().items() instead reaches the item without adding to the
 * recorded calls and without touching the cache, which lets a test make the two disagree. The last
 * test delays the answers and moves a clock by hand to see how two operations interleave.
 */
#include "kit/api/sessions/Keychain.h"

#include "tests/support/ManualClock.h"
#include "tests/support/RunLoop.h"
#include "tests/support/ScriptedKeychain.h"

#include <gtest/gtest.h>

#include <functional>

namespace tovrin::Keychain {
namespace {

using platform::security::Accessibility;
using platform::security::Bytes;
using platform::security::errSecInteractionNotAllowed;
using platform::security::errSecItemNotFound;
using platform::security::errSecSuccess;
using testing::ItemOperation;
using testing::ScriptedGenericPasswordStore;
using testing::ScriptedKeychain;
using testing::runOnOwnLoop;

// With the defaults, two calls for one device id give equal sessions. Changing the access token
// keeps the login the same, as after a renewal, while changing the device token makes it a
// different login.
Tovrind::Session sessionOf(const std::string& deviceId, std::string accessToken = "access-1", std::string deviceToken = "device-1")
{
    return {.deviceId = deviceId, .accountId = "7", .accessToken = std::move(accessToken), .accessExpiresAt = 4102444800123,
            .deviceToken = std::move(deviceToken)};
}

Bytes bytes(std::string_view text)
{
    return Bytes(text.begin(), text.end());
}

// Replaces the item behind the back of the session functions, so the cache keeps whatever it held
// before. The delete comes first so that the add does not meet an existing item; its result is
// ignored because there may be nothing to delete.
void storeItem(ScriptedGenericPasswordStore& store, const std::string& deviceId, const Bytes& data)
{
    store.items().deleteItem(baseQuery(sessionService, deviceId));
    store.items().addItem(baseQuery(sessionService, deviceId), data, Accessibility::afterFirstUnlockThisDeviceOnly);
}

// Keeps the order of the calls, which is what the test of interleaved operations compares.
std::vector<ItemOperation> operationsOf(const ScriptedGenericPasswordStore& store)
{
    std::vector<ItemOperation> operations;
    for (const auto& call : store.calls())
        operations.push_back(call.operation);
    return operations;
}

// The comparison adds 1 for a matching call and 0 for another.
std::size_t callsOf(const ScriptedGenericPasswordStore& store, ItemOperation operation)
{
    std::size_t count = 0;
    for (const auto& call : store.calls())
        count += call.operation == operation;
    return count;
}

// The cached session as a later read sees it while the Keychain cannot be read.
std::optional<Tovrind::Session> cachedSession(ScriptedGenericPasswordStore& store, const std::string& deviceId)
{
    // This answer is used up by the read that follows, so later reads see the real item again. The
    // read itself is recorded as one more copyMatching call, so count calls before using this
    // helper.
    store.answerNext(ItemOperation::copyMatching, errSecInteractionNotAllowed);
    auto result = runOnOwnLoop(readSession(deviceId));
    auto* unavailable = std::get_if<SessionUnavailable>(&result);
    // Any other kind of result also returns nullopt below, which would look like an empty cache.
    // This check makes such a result fail the test instead.
    EXPECT_NE(unavailable, nullptr);
    return unavailable ? unavailable->cachedSession : std::nullopt;
}

TEST(KeychainSessionTest, ReadResultsAndTheirEffectOnTheCache)
{
    struct Case {
        const char* name;
        // Runs after a successful write of sessionOf(deviceId) filled the item and the cache.
        std::function<void(ScriptedGenericPasswordStore&, const std::string& deviceId)> arrange;
        // A function rather than a value, because the device id is made anew for each case and is
        // part of the expected session.
        std::function<SessionReadResult(const std::string& deviceId)> expected;
        bool cacheKept;  // else emptied, or replaced by the found session
    };
    // Three outcomes leave a session in the cache or put one there: found, found newer and
    // unavailable. A missing item and the Invalid ones empty it. A success status that comes
    // without data counts as Invalid, not as Missing.
    const std::vector<Case> cases = {
        {"found", [](auto&, auto&) {}, [](auto& id) { return Found<Tovrind::Session>{sessionOf(id)}; }, true},
        {"found a newer session",
         [](auto& store, auto& id) { storeItem(store, id, bytes(sessionOf(id, "access-2").toJson().dump())); },
         [](auto& id) { return Found<Tovrind::Session>{sessionOf(id, "access-2")}; }, true},
        {"unavailable", [](auto& store, auto&) { store.answerNext(ItemOperation::copyMatching, -25308); },
         [](auto& id) { return SessionUnavailable{-25308, sessionOf(id)}; }, true},
        {"missing", [](auto& store, auto& id) { store.items().deleteItem(baseQuery(sessionService, id)); },
         [](auto&) { return Missing{}; }, false},
        {"no data", [](auto& store, auto&) { store.answerNext(ItemOperation::copyMatching, errSecSuccess); },
         [](auto&) { return Invalid{}; }, false},
        {"not JSON", [](auto& store, auto& id) { storeItem(store, id, bytes("{\"deviceId\":")); },
         [](auto&) { return Invalid{}; }, false},
        {"not an object", [](auto& store, auto& id) { storeItem(store, id, bytes("[\"dev\"]")); },
         [](auto&) { return Invalid{}; }, false},
        {"a key missing",
         [](auto& store, auto& id) {
             // This is still a well-formed JSON object, with four of its five keys, so it gets
             // past the parsing that stops the two cases above and fails when the session is
             // decoded.
             auto incomplete = sessionOf(id).toJson();
             incomplete.erase("deviceToken");
             storeItem(store, id, bytes(incomplete.dump()));
         },
         [](auto&) { return Invalid{}; }, false},
    };
    for (const auto& c : cases) {
        ScriptedKeychain keychain;
        auto deviceId = ScriptedKeychain::uniqueDeviceId();
        // Filling item and cache first is what gives the later check its meaning: an empty cache
        // afterwards was emptied by the read, not left empty from the start.
        ASSERT_TRUE(runOnOwnLoop(setSession(sessionOf(deviceId), deviceId)));
        c.arrange(keychain.store(), deviceId);

        auto expected = c.expected(deviceId);
        EXPECT_TRUE(runOnOwnLoop(readSession(deviceId)) == expected) << c.name;
        std::optional<Tovrind::Session> expectedCache;
        // The kept cache should equal the session carried by the result itself. For the newer item
        // that is access-2, so the read must have replaced the cached access-1; for the
        // unavailable Keychain it is still access-1.
        if (c.cacheKept)
            expectedCache = expected.session();
        EXPECT_EQ(cachedSession(keychain.store(), deviceId), expectedCache) << c.name;
    }
}

// Nothing was written or read for this device id before, so there is no cached session to fall
// back on. The status must still reach the caller, and session() has to answer with nothing rather
// than fail.
TEST(KeychainSessionTest, UnavailableReadOfANeverSeenDeviceCarriesNoSession)
{
    ScriptedKeychain keychain;
    auto deviceId = ScriptedKeychain::uniqueDeviceId();
    keychain.store().answerNext(ItemOperation::copyMatching, -25291);
    auto result = runOnOwnLoop(readSession(deviceId));
    EXPECT_TRUE(result == SessionReadResult(SessionUnavailable{-25291, std::nullopt}));
    EXPECT_EQ(result.session(), std::nullopt);
}

TEST(KeychainSessionTest, WriteUpdatesTheDataOfAnExistingItemAndAddsAMissingOne)
{
    ScriptedKeychain keychain;
    auto deviceId = ScriptedKeychain::uniqueDeviceId();
    // The two writes make three calls: the first tries an update, finds no item and adds one, and
    // the second needs just its update.
    ASSERT_TRUE(runOnOwnLoop(setSession(sessionOf(deviceId), deviceId)));
    ASSERT_TRUE(runOnOwnLoop(setSession(sessionOf(deviceId, "access-2"), deviceId)));

    // Taken before the item is inspected, so that the list holds nothing but the calls of the two
    // writes.
    auto calls = keychain.store().calls();
    ASSERT_EQ(calls.size(), 3u);
    EXPECT_EQ(calls[0].operation, ItemOperation::update);
    EXPECT_EQ(calls[1].operation, ItemOperation::add);
    EXPECT_EQ(calls[1].accessibility, Accessibility::afterFirstUnlockThisDeviceOnly);
    EXPECT_EQ(calls[2].operation, ItemOperation::update);
    EXPECT_EQ(calls[2].accessibility, std::nullopt) << "an update must keep the item's accessibility";
    for (const auto& call : calls)
        EXPECT_EQ(call.query, (platform::security::ItemQuery{"com.tovrin.app", deviceId, std::nullopt}));

    auto stored = keychain.store().items().copyMatching(baseQuery(sessionService, deviceId));
    ASSERT_TRUE(stored.data);
    // Comparing the whole object also catches an extra key or a number written as text, which
    // decoding into a session might let pass.
    auto object = json::parse(std::string(stored.data->begin(), stored.data->end()));
    ASSERT_TRUE(object);
    EXPECT_EQ(*object, (json::Json{{"deviceId", deviceId}, {"accountId", "7"}, {"accessToken", "access-2"},
                                   {"accessExpiresAt", 4102444800123}, {"deviceToken", "device-1"}}));
}

// A write can fail at three points: the update is refused, the add after a missing item is
// refused, or the session cannot be encoded. The attempts use three other access tokens, so
// whichever one slipped into the cache would show in the final comparison with access-1.
TEST(KeychainSessionTest, FailedWritesLeaveTheCacheAsItWas)
{
    ScriptedKeychain keychain;
    auto deviceId = ScriptedKeychain::uniqueDeviceId();
    ASSERT_TRUE(runOnOwnLoop(setSession(sessionOf(deviceId), deviceId)));

    keychain.store().answerNext(ItemOperation::update, errSecInteractionNotAllowed);
    EXPECT_FALSE(runOnOwnLoop(setSession(sessionOf(deviceId, "access-2"), deviceId)));
    // The one add belongs to the successful first write. An update is followed by an add when the
    // item was not found, not after other errors.
    EXPECT_EQ(callsOf(keychain.store(), ItemOperation::add), 1u) << "a failed update is not followed by an add";

    // Both answers are needed to reach the second failure: the item really exists, so without the
    // scripted errSecItemNotFound the write would stop at a successful update.
    keychain.store().answerNext(ItemOperation::update, errSecItemNotFound);
    keychain.store().answerNext(ItemOperation::add, -25308);
    EXPECT_FALSE(runOnOwnLoop(setSession(sessionOf(deviceId, "access-3"), deviceId)));

    // The byte 0xff cannot occur in valid UTF-8, so this token has no JSON form.
    auto unencodable = sessionOf(deviceId, "access-\xff");
    auto callsBefore = keychain.store().calls().size();
    EXPECT_FALSE(runOnOwnLoop(setSession(unencodable, deviceId)));
    EXPECT_EQ(keychain.store().calls().size(), callsBefore) << "a session that cannot be encoded touches nothing";

    EXPECT_EQ(cachedSession(keychain.store(), deviceId), sessionOf(deviceId));
}

TEST(KeychainSessionTest, DeleteForgetsTheCacheWhateverTheKeychainAnswers)
{
    ScriptedKeychain keychain;
    auto deviceId = ScriptedKeychain::uniqueDeviceId();
    ASSERT_TRUE(runOnOwnLoop(setSession(sessionOf(deviceId), deviceId)));
    keychain.store().answerNext(ItemOperation::remove, errSecInteractionNotAllowed);
    runOnOwnLoop(deleteSession(deviceId));
    // This check refuses the read itself, so whatever is left of the item cannot affect it; the
    // answer comes from the cache alone.
    EXPECT_EQ(cachedSession(keychain.store(), deviceId), std::nullopt);
}

// saveSession(_, ifStoredMatches:) and deleteSession(ifStoredMatches:) share one rule: they act
// only while the stored session, or the cached one when the Keychain cannot be read, is the
// same login as the expected session.
TEST(KeychainSessionTest, ConditionalSaveAndDeleteActOnlyOnTheSameLogin)
{
    struct Case {
        const char* name;
        // Arranges the store and cache of a device whose expected session is sessionOf(id).
        std::function<void(ScriptedGenericPasswordStore&, const std::string& id)> arrange;
        // Tells whether the write or the delete is attempted at all. It differs from saved in one
        // case, where the login matches but the Keychain refuses the write.
        bool sameLogin;
        bool saved;  // what saveSession answers
    };
    // Fills the item but not the cache. Its access token differs from that of the expected
    // session, access-1, so the case passes only if the comparison ignores access tokens.
    auto stored = [](auto& store, auto& id) { storeItem(store, id, bytes(sessionOf(id, "access-old").toJson().dump())); };
    const std::vector<Case> cases = {
        {"stored, same login", stored, true, true},
        {"signed out", [](auto&, auto&) {}, false, false},
        {"signed in again with a new device token",
         [](auto& store, auto& id) { storeItem(store, id, bytes(sessionOf(id, "a", "device-2").toJson().dump())); }, false, false},
        {"unreadable item", [](auto& store, auto& id) { storeItem(store, id, bytes("garbage")); }, false, false},
        {"unavailable, same login cached",
         [](auto& store, auto& id) {
             // A failing ASSERT leaves just this lambda, so the test body would still go on with
             // the case.
             ASSERT_TRUE(runOnOwnLoop(setSession(sessionOf(id, "access-old"), id)));
             // Queued after the write, so that it meets the read with which the conditional save
             // or delete begins and sends it to the cached session.
             store.answerNext(ItemOperation::copyMatching, errSecInteractionNotAllowed);
         },
         true, true},
        {"unavailable, same login cached, write refused",
         [](auto& store, auto& id) {
             ASSERT_TRUE(runOnOwnLoop(setSession(sessionOf(id, "access-old"), id)));
             store.answerNext(ItemOperation::copyMatching, errSecInteractionNotAllowed);
             // This matters to the save half: the login check passes, the write is tried and its
             // refusal becomes the answer false.
             store.answerNext(ItemOperation::update, errSecInteractionNotAllowed);
         },
         true, false},
        {"unavailable, nothing cached",
         [](auto& store, auto&) { store.answerNext(ItemOperation::copyMatching, errSecInteractionNotAllowed); }, false, false},
    };
    // Save and delete each get a fresh keychain and device id, because the first would change what
    // the second is meant to find.
    for (const auto& c : cases) {
        {
            ScriptedKeychain keychain;
            auto id = ScriptedKeychain::uniqueDeviceId();
            c.arrange(keychain.store(), id);
            // Arranging with setSession already records an update, so the count has to be
            // relative. For a cached login it goes from 1 to 2, a difference of 1.
            auto updatesBefore = callsOf(keychain.store(), ItemOperation::update);
            auto renewed = sessionOf(id, "access-new");
            EXPECT_EQ(runOnOwnLoop(saveSession(renewed, sessionOf(id))), c.saved) << c.name;
            EXPECT_EQ(callsOf(keychain.store(), ItemOperation::update) - updatesBefore, c.sameLogin ? 1u : 0u) << c.name;
            if (c.saved)
                EXPECT_EQ(cachedSession(keychain.store(), id), renewed) << c.name;
        }
        {
            ScriptedKeychain keychain;
            auto id = ScriptedKeychain::uniqueDeviceId();
            c.arrange(keychain.store(), id);
            // Read directly from the items, so the refusal queued by the arrangement stays in
            // place for deleteSession.
            auto itemBefore = keychain.store().items().copyMatching(baseQuery(sessionService, id));
            runOnOwnLoop(deleteSession(sessionOf(id)));
            // No earlier count is subtracted here: no arrangement records a remove, since
            // storeItem deletes through items().
            EXPECT_EQ(callsOf(keychain.store(), ItemOperation::remove), c.sameLogin ? 1u : 0u) << c.name;
            auto itemAfter = keychain.store().items().copyMatching(baseQuery(sessionService, id));
            EXPECT_EQ(itemAfter.data, c.sameLogin ? std::nullopt : itemBefore.data) << c.name;
            if (c.sameLogin)
                EXPECT_EQ(cachedSession(keychain.store(), id), std::nullopt) << c.name;
        }
    }
}

// A renewal's save and a sign-out's delete of one device, while the Keychain is slow to answer:
// the second waits until the first has read and written, so neither acts on a read that the
// other's write has made stale.
TEST(KeychainSessionTest, SessionOperationsTakeTurnsWhileTheKeychainAnswersLate)
{
    // Both operations must share one loop to overlap. Running each with runOnOwnLoop would finish
    // the first before the second began.
    asio::io_context loop;
    testing::ManualClock clock(loop);
    ScriptedKeychain keychain;
    auto id = ScriptedKeychain::uniqueDeviceId();
    storeItem(keychain.store(), id, bytes(sessionOf(id).toJson().dump()));
    keychain.store().answerAfter(std::chrono::seconds(1));

    Task<bool> save(loop.get_executor(), saveSession(sessionOf(id, "access-2"), sessionOf(id)));
    Task<void> signOut(loop.get_executor(), deleteSession(sessionOf(id)));
    // No time has passed yet, so the save is still waiting for its read. The sign-out has started
    // as well but must not have issued a read of its own.
    testing::runUntilIdle(loop);
    EXPECT_EQ(operationsOf(keychain.store()), std::vector<ItemOperation>{ItemOperation::copyMatching});

    // Four calls of one second each, two for the save and two for the sign-out, take exactly this
    // long when they run one after another.
    clock.advance(std::chrono::seconds(4));
    ASSERT_TRUE(save.isFinished() && signOut.isFinished());
    EXPECT_TRUE(save.result());
    // The second read comes after the update, so the delete compares against the renewed session.
    // That is still the same login, and the item is removed.
    EXPECT_EQ(operationsOf(keychain.store()), (std::vector<ItemOperation>{ItemOperation::copyMatching, ItemOperation::update,
                                                                          ItemOperation::copyMatching, ItemOperation::remove}));
    EXPECT_EQ(keychain.store().items().copyMatching(baseQuery(sessionService, id)).status, errSecItemNotFound);
}

}
}
