/*
 * Checks how the certificate authority of a device is read, added and replaced in a scripted
 * keychain. Each table row arranges the stored items or the next answers, runs one operation on
 * its own loop, and compares both the result and the writes that reached the store. Adding never
 * overwrites a different authority, while replacing does. Keychain failures keep their status
 * code, so callers can tell an absent authority from one that cannot be read.
 */
#include "kit/api/sessions/Keychain.h"

#include "kit/api/sessions/PinnedAuthority.h"
#include "tests/support/RunLoop.h"
#include "tests/support/ScriptedKeychain.h"

#include <gtest/gtest.h>

#include <functional>

namespace tovrin::Keychain {
namespace {

using platform::security::Accessibility;
using platform::security::Bytes;
using testing::ItemOperation;
using testing::ScriptedGenericPasswordStore;
using testing::ScriptedKeychain;
using testing::runOnOwnLoop;

// The two values differ, which is all the comparisons need; the keychain functions under test do
// not parse them as certificates.
const Bytes pinnedDER = {0x30, 0x82, 0x01, 0x0a};
const Bytes otherDER = {0x30, 0x82, 0x02, 0x0b};

// Goes to the items directly, so the arranged item does not show up among the recorded calls that
// the tests compare.
void pin(ScriptedGenericPasswordStore::Items& items, const std::string& deviceId, const Bytes& der)
{
    items.addItem(baseQuery(localHTTPSCAService, deviceId), der, Accessibility::afterFirstUnlockThisDeviceOnly);
}

// The read that the pinned-authority users make, under the CA lock.
LocalHTTPSCAReadResult pinnedNow(const std::string& deviceId)
{
    return runOnOwnLoop(readPinnedAuthority(deviceId));
}

// Leaves out reads, so the tables pin down what was changed and in what order without fixing how
// many lookups were made.
std::vector<ItemOperation> writesOf(const ScriptedGenericPasswordStore& store)
{
    std::vector<ItemOperation> writes;
    for (const auto& call : store.calls())
        if (call.operation != ItemOperation::copyMatching)
            writes.push_back(call.operation);
    return writes;
}

TEST(KeychainLocalHTTPSCATest, ReadTellsMissingApartFromUnusable)
{
    struct Case {
        const char* name;
        std::function<void(ScriptedGenericPasswordStore&, const std::string& id)> arrange;
        LocalHTTPSCAReadResult expected;
    };
    // Missing is reserved for an item that is not there. A success status without data, or a
    // locked keychain, gives Unavailable with a code, since an authority might still be pinned.
    const std::vector<Case> cases = {
        {"pinned", [](auto& store, auto& id) { pin(store.items(), id, pinnedDER); }, Found<Bytes>{pinnedDER}},
        {"success without data", [](auto& store, auto&) { store.answerNext(ItemOperation::copyMatching, 0); },
         Unavailable{-26275}},
        {"missing", [](auto&, auto&) {}, Missing{}},
        {"locked", [](auto& store, auto&) { store.answerNext(ItemOperation::copyMatching, -25308); }, Unavailable{-25308}},
    };
    for (const auto& c : cases) {
        ScriptedKeychain keychain;
        auto id = ScriptedKeychain::uniqueDeviceId();
        c.arrange(keychain.store(), id);
        EXPECT_EQ(pinnedNow(id), c.expected) << c.name;
    }
}

TEST(KeychainLocalHTTPSCATest, AddIfAbsentPinsOnlyWhenNothingIsPinned)
{
    struct Case {
        const char* name;
        std::function<void(ScriptedGenericPasswordStore&, const std::string& id)> arrange;
        LocalHTTPSCAAddResult expected;
        std::vector<ItemOperation> writes;
    };
    // The add is preceded by a read, so an authority already there or a locked keychain leads to
    // no write. If the add then reports a duplicate, a second read decides the result. In the two
    // "another writer" rows the hook pins an item after the first read and just before the add, so
    // that second read finds it and gives Same or Different.
    const std::vector<Case> cases = {
        {"nothing pinned", [](auto&, auto&) {}, Added{}, {ItemOperation::add}},
        {"same pinned", [](auto& store, auto& id) { pin(store.items(), id, pinnedDER); }, Same{}, {}},
        {"other pinned", [](auto& store, auto& id) { pin(store.items(), id, otherDER); }, Different{}, {}},
        {"locked", [](auto& store, auto&) { store.answerNext(ItemOperation::copyMatching, -25308); }, Failure{-25308}, {}},
        {"another writer pinned the same first",
         [](auto& store, auto& id) { store.beforeNext(ItemOperation::add, [id](auto& items) { pin(items, id, pinnedDER); }); },
         Same{}, {ItemOperation::add}},
        {"another writer pinned another first",
         [](auto& store, auto& id) { store.beforeNext(ItemOperation::add, [id](auto& items) { pin(items, id, otherDER); }); },
         Different{}, {ItemOperation::add}},
        {"duplicate, then nothing found", [](auto& store, auto&) { store.answerNext(ItemOperation::add, -25299); },
         Failure{-25299}, {ItemOperation::add}},
        {"duplicate, then locked",
         [](auto& store, auto&) {
             // Answers queue per operation. The first read takes -25300 and finds nothing, the add
             // takes -25299, and the second read takes -25308, which becomes the result in place
             // of the duplicate code.
             store.answerNext(ItemOperation::add, -25299);
             store.answerNext(ItemOperation::copyMatching, -25300);
             store.answerNext(ItemOperation::copyMatching, -25308);
         },
         Failure{-25308}, {ItemOperation::add}},
        {"add refused", [](auto& store, auto&) { store.answerNext(ItemOperation::add, -25308); }, Failure{-25308},
         {ItemOperation::add}},
    };
    for (const auto& c : cases) {
        // A new keychain for each row keeps unused scripted answers and recorded calls from
        // reaching the next one.
        ScriptedKeychain keychain;
        auto id = ScriptedKeychain::uniqueDeviceId();
        c.arrange(keychain.store(), id);
        EXPECT_EQ(runOnOwnLoop(addLocalHTTPSCAIfAbsent(pinnedDER, id)), c.expected) << c.name;
        EXPECT_EQ(writesOf(keychain.store()), c.writes) << c.name;
    }
}

TEST(KeychainLocalHTTPSCATest, AddedAuthorityIsReadableAfterFirstUnlockOnThisDeviceOnly)
{
    ScriptedKeychain keychain;
    auto id = ScriptedKeychain::uniqueDeviceId();
    ASSERT_EQ(runOnOwnLoop(addLocalHTTPSCAIfAbsent(pinnedDER, id)), LocalHTTPSCAAddResult(Added{}));
    // The calls are copied before the read at the end of this test, so the add is still the last
    // one.
    auto calls = keychain.store().calls();
    ASSERT_EQ(calls.back().operation, ItemOperation::add);
    // The service name is spelled out rather than taken from the constant, because changing it
    // would orphan authorities already pinned on users' devices.
    EXPECT_EQ(calls.back().query, (platform::security::ItemQuery{"com.tovrin.app.local-https-ca", id, std::nullopt}));
    EXPECT_EQ(calls.back().accessibility, Accessibility::afterFirstUnlockThisDeviceOnly);
    EXPECT_EQ(pinnedNow(id), LocalHTTPSCAReadResult(Found<Bytes>{pinnedDER}));
}

TEST(KeychainLocalHTTPSCATest, ReplacePinsTheNewAuthority)
{
    struct Case {
        const char* name;
        std::function<void(ScriptedGenericPasswordStore&, const std::string& id)> arrange;
        LocalHTTPSCAReplaceResult expected;
        std::vector<ItemOperation> writes;
        // What the store must hold afterwards, which also shows that a failed replace left no new
        // authority behind.
        std::optional<Bytes> pinnedAfter;
    };
    // An equal authority is left alone, a different one is updated in place, and an absent one is
    // added. Neither write is retried: an item that vanishes before the update gives -25300
    // without an add, and a duplicate on add gives -25299 without an update.
    const std::vector<Case> cases = {
        {"same pinned", [](auto& store, auto& id) { pin(store.items(), id, pinnedDER); }, Unchanged{}, {}, pinnedDER},
        {"other pinned", [](auto& store, auto& id) { pin(store.items(), id, otherDER); }, Stored{}, {ItemOperation::update},
         pinnedDER},
        {"nothing pinned", [](auto&, auto&) {}, Stored{}, {ItemOperation::add}, pinnedDER},
        {"locked", [](auto& store, auto&) { store.answerNext(ItemOperation::copyMatching, -25308); }, Failure{-25308}, {},
         std::nullopt},
        {"vanished before the update",
         [](auto& store, auto& id) {
             pin(store.items(), id, otherDER);
             // Deleting inside the hook places the loss between the read that found the item and
             // the update that relies on it.
             store.beforeNext(ItemOperation::update, [id](auto& items) { items.deleteItem(baseQuery(localHTTPSCAService, id)); });
         },
         Failure{-25300}, {ItemOperation::update}, std::nullopt},
        {"add refused", [](auto& store, auto&) { store.answerNext(ItemOperation::add, -25299); }, Failure{-25299},
         {ItemOperation::add}, std::nullopt},
    };
    for (const auto& c : cases) {
        ScriptedKeychain keychain;
        auto id = ScriptedKeychain::uniqueDeviceId();
        c.arrange(keychain.store(), id);
        EXPECT_EQ(runOnOwnLoop(replaceLocalHTTPSCA(pinnedDER, id)), c.expected) << c.name;
        EXPECT_EQ(writesOf(keychain.store()), c.writes) << c.name;
        // Looks at the items themselves, past any scripted answers, so the check sees what is
        // really stored.
        EXPECT_EQ(keychain.store().items().copyMatching(baseQuery(localHTTPSCAService, id)).data, c.pinnedAfter) << c.name;
        // Updates are checked as well as adds, so replacing an authority cannot loosen when and
        // where it is readable.
        for (const auto& call : keychain.store().calls())
            if (call.operation != ItemOperation::copyMatching)
                EXPECT_EQ(call.accessibility, Accessibility::afterFirstUnlockThisDeviceOnly) << c.name;
    }
}

}
}
