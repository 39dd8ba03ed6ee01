/*
 * Checks the two photo backup values kept in the keychain for a device and account: the source id
 * and the upload grant. The source id must be a UUID and is stored without an access group. The
 * grant is any non-empty UTF-8 text and lives in the access group named by the main bundle,
 * without which no keychain call is made. Both read as found, missing or unavailable, so damaged
 * data is not mistaken for absence.
 */
#include "kit/api/sessions/Keychain.h"

#include "platform/bundle/Bundle.h"
#include "tests/support/RunLoop.h"
#include "tests/support/ScriptedKeychain.h"

#include <gtest/gtest.h>

#include <functional>

namespace tovrin::Keychain {
namespace {

using platform::bundle::Bundle;
using platform::security::Accessibility;
using platform::security::Bytes;
using platform::security::ItemQuery;
using testing::ItemOperation;
using testing::ScriptedGenericPasswordStore;
using testing::ScriptedKeychain;
using testing::runOnOwnLoop;

const std::string uuid = "E621E1F8-C36C-495A-93FC-0C247A3E6E5F";

// Runs with the given photo-backup access group in the main bundle.
class KeychainPhotoBackupTest : public ::testing::Test {
protected:
    // Changes the process-wide main bundle, so it must run before the grant functions that read
    // the group from it.
    void useAccessGroup(std::string group)
    {
        Bundle bundle = Bundle::built();
        bundle.photoBackupKeychainAccessGroup = std::move(group);
        Bundle::replaceMain(bundle);
    }
    // Undoes the replaced bundle even after a failed assertion, so the group does not carry over
    // into other tests.
    void TearDown() override { Bundle::replaceMain(std::nullopt); }

    ScriptedKeychain keychain;
};

// Stores the exact bytes of the view, so invalid UTF-8 and empty text can be arranged. Empty text
// still creates an item, which differs from having none.
void storeText(ScriptedGenericPasswordStore& store, const ItemQuery& query, std::string_view text)
{
    store.items().addItem(query, Bytes(text.begin(), text.end()), Accessibility::afterFirstUnlockThisDeviceOnly);
}

TEST_F(KeychainPhotoBackupTest, SourceIdReadsOnlyAStoredUUID)
{
    const ItemQuery query{"com.tovrin.app.photo-backup-source", "dev:acc", std::nullopt};
    struct Case {
        const char* name;
        std::function<void(ScriptedGenericPasswordStore&)> arrange;
        PhotoBackupSourceIdReadResult expected;
    };
    // The case of the letters is kept as stored, not normalised. Text without hyphens is refused
    // although its digits are the same, and it reports -26275 just like bytes that are not UTF-8.
    const std::vector<Case> cases = {
        {"UUID", [&](auto& store) { storeText(store, query, uuid); }, Found<std::string>{uuid}},
        {"lower-case UUID", [&](auto& store) { storeText(store, query, "e621e1f8-c36c-495a-93fc-0c247a3e6e5f"); },
         Found<std::string>{"e621e1f8-c36c-495a-93fc-0c247a3e6e5f"}},
        {"not a UUID", [&](auto& store) { storeText(store, query, "E621E1F8C36C495A93FC0C247A3E6E5F"); }, Unavailable{-26275}},
        {"not UTF-8", [&](auto& store) { storeText(store, query, "\xff"); }, Unavailable{-26275}},
        {"success without data", [](auto& store) { store.answerNext(ItemOperation::copyMatching, 0); }, Unavailable{-26275}},
        {"missing", [](auto&) {}, Missing{}},
        {"locked", [](auto& store) { store.answerNext(ItemOperation::copyMatching, -25308); }, Unavailable{-25308}},
    };
    for (const auto& c : cases) {
        // This keychain is created after the fixture's own and is the one the read reaches, so
        // each row starts empty.
        ScriptedKeychain fresh;
        c.arrange(fresh.store());
        auto result = runOnOwnLoop(readPhotoBackupSourceId("dev", "acc"));
        EXPECT_TRUE(result == c.expected) << c.name;
        EXPECT_EQ(result.id(), c.expected.id()) << c.name;
    }
}

TEST_F(KeychainPhotoBackupTest, SourceIdIsWrittenAsUTF8UnderDeviceAndAccount)
{
    ASSERT_TRUE(runOnOwnLoop(setPhotoBackupSourceId(uuid, "dev", "acc")));
    ASSERT_TRUE(runOnOwnLoop(setPhotoBackupSourceId(uuid, "dev", "acc")));
    auto calls = keychain.store().calls();
    // The first write takes two calls and ends in an add. The second finds the item and needs one
    // update, even though the value is unchanged, which makes three.
    ASSERT_EQ(calls.size(), 3u);
    EXPECT_EQ(calls[1].operation, ItemOperation::add);
    EXPECT_EQ(calls[1].query, (ItemQuery{"com.tovrin.app.photo-backup-source", "dev:acc", std::nullopt}));
    EXPECT_EQ(calls[1].data, Bytes(uuid.begin(), uuid.end()));
    EXPECT_EQ(calls[2].operation, ItemOperation::update);
    EXPECT_EQ(runOnOwnLoop(readPhotoBackupSourceId("dev", "acc")).id(), uuid);
}

TEST_F(KeychainPhotoBackupTest, IdsWithTheSeparatorNameDifferentItems)
{
    // Joined plainly, "a:b" with "c" and "a" with "b:c" would both become "a:b:c" and share an
    // item. The separator inside an id therefore has to be escaped.
    ASSERT_TRUE(runOnOwnLoop(setPhotoBackupSourceId(uuid, "a:b", "c")));
    EXPECT_TRUE(runOnOwnLoop(readPhotoBackupSourceId("a", "b:c")) == PhotoBackupSourceIdReadResult(Missing{}));
    // The percent sign needs escaping as well, or an id that literally contains "%3A" would land
    // on the item of "a:b".
    EXPECT_TRUE(runOnOwnLoop(readPhotoBackupSourceId("a%3Ab", "c")) == PhotoBackupSourceIdReadResult(Missing{}));
    EXPECT_EQ(runOnOwnLoop(readPhotoBackupSourceId("a:b", "c")).id(), uuid);
}

TEST_F(KeychainPhotoBackupTest, GrantWithoutAnAccessGroupTouchesNoItem)
{
    // An empty group counts as none. Writing returns false, reading gives -34018, and deleting
    // does nothing.
    useAccessGroup("");
    EXPECT_FALSE(runOnOwnLoop(setPhotoBackupGrant("grant", "dev", "acc")));
    EXPECT_TRUE(runOnOwnLoop(readPhotoBackupGrant("dev", "acc")) == PhotoBackupGrantReadResult(Unavailable{-34018}));
    runOnOwnLoop(deletePhotoBackupGrant("dev", "acc"));
    // Delete is covered too: a call without the group could otherwise match an item outside it.
    EXPECT_TRUE(keychain.store().calls().empty());
}

TEST_F(KeychainPhotoBackupTest, GrantLivesInTheAccessGroup)
{
    useAccessGroup("QX7T2LM9PD.com.tovrin.photos");
    // The expected item is written out in full, with the same device and account key as the source
    // id but its own service and group.
    const ItemQuery query{"com.tovrin.app.photo-background-upload", "dev:acc", "QX7T2LM9PD.com.tovrin.photos"};

    ASSERT_TRUE(runOnOwnLoop(setPhotoBackupGrant("grant-1", "dev", "acc")));
    EXPECT_TRUE(runOnOwnLoop(readPhotoBackupGrant("dev", "acc")) == PhotoBackupGrantReadResult(Found<std::string>{"grant-1"}));
    EXPECT_TRUE(keychain.store().items().copyMatching(query).data);
    // Both values share the key "dev:acc", so the service alone keeps them apart.
    EXPECT_TRUE(runOnOwnLoop(readPhotoBackupSourceId("dev", "acc")) == PhotoBackupSourceIdReadResult(Missing{}))
        << "the grant is not the source id";

    runOnOwnLoop(deletePhotoBackupGrant("dev", "acc"));
    EXPECT_TRUE(runOnOwnLoop(readPhotoBackupGrant("dev", "acc")) == PhotoBackupGrantReadResult(Missing{}));
    // Write, read and delete must all name the same group; one call without it would address a
    // different item.
    for (const auto& call : keychain.store().calls())
        if (call.query.service == query.service)
            EXPECT_EQ(call.query, query);
}

TEST_F(KeychainPhotoBackupTest, GrantReadNeedsNonEmptyUTF8)
{
    useAccessGroup("group");
    const ItemQuery query{"com.tovrin.app.photo-background-upload", "dev:acc", "group"};
    struct Case {
        const char* name;
        std::function<void(ScriptedGenericPasswordStore&)> arrange;
        PhotoBackupGrantReadResult expected;
    };
    // An empty grant is unusable but present, so it is Unavailable rather than Missing. The bytes
    // C0 AF are an overlong form of "/", which strict UTF-8 forbids and a lenient decoder might
    // accept.
    const std::vector<Case> cases = {
        {"text", [&](auto& store) { storeText(store, query, "g"); }, Found<std::string>{"g"}},
        {"empty", [&](auto& store) { storeText(store, query, ""); }, Unavailable{-26275}},
        {"not UTF-8", [&](auto& store) { storeText(store, query, "\xc0\xaf"); }, Unavailable{-26275}},
        {"missing", [](auto&) {}, Missing{}},
        {"locked", [](auto& store) { store.answerNext(ItemOperation::copyMatching, -25308); }, Unavailable{-25308}},
    };
    for (const auto& c : cases) {
        ScriptedKeychain fresh;
        c.arrange(fresh.store());
        EXPECT_TRUE(runOnOwnLoop(readPhotoBackupGrant("dev", "acc")) == c.expected) << c.name;
    }
}

}
}
