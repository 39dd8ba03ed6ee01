/*
 * Checks the password store that keeps its items in a Secret Service, against a daemon started for
 * the tests on a private session bus. The fixture starts the service and opens a store on it
 * before the test body runs. Some tests then install a store as the system keychain and go through
 * Keychain, while others stop, lock, hold back or leave out the service and check the status that
 * comes back. Most calls are run to their end one by one with runOnOwnLoop; where two must be
 * under way together, the test turns a loop itself.
 */
#include "platform/security/SecretServiceStore.h"

#include "kit/api/sessions/Keychain.h"
#include "kit/api/sessions/PinnedAuthority.h"
#include "platform/log/Logger.h"
#include "platform/security/InMemoryGenericPasswordStore.h"
#include "platform/security/SystemKeychain.h"
#include "tests/support/BusDaemon.h"
#include "tests/support/GenericPasswordStoreContract.h"
#include "tests/support/HeldSecretService.h"
#include "tests/support/PrivateSecretService.h"
#include "tests/support/PrivateSessionBus.h"
#include "tests/support/Replaced.h"
#include "tests/support/RunLoop.h"
#include "tests/support/ScopedEnvironment.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <optional>

namespace tovrin::platform::security {
namespace {

using testing::PrivateSecretService;
using testing::PrivateSessionBus;
using testing::runOnOwnLoop;

// What a test leaves as the system keychain: an empty store of its own, so that no later test
// reaches a Secret Service that ended with this one.
std::shared_ptr<GenericPasswordStore> afterwards()
{
    return std::make_shared<InMemoryGenericPasswordStore>();
}

// A missing program fails the tests instead of skipping them; this text goes before the name of
// what is missing.
constexpr const char* cannotRun = "The Secret Service tests need dbus-daemon and gnome-keyring-daemon: ";

// The keyring's state is a template argument because the service is a member, already started when
// SetUp runs; a test picks the state by the alias it names.
template <PrivateSecretService::Login login>
class SecretServiceFixture : public ::testing::Test {
protected:
    void SetUp() override
    {
        // The service member has tried to start by now, so this check comes first to name a
        // missing program instead of reporting only a failed start.
        if (auto missing = PrivateSecretService::missingRequirement())
            GTEST_FAIL() << cannotRun << *missing;
        ASSERT_TRUE(service.running()) << service.failure();
        store = SecretServiceStore::open();
        ASSERT_TRUE(store) << "the Secret Service runs but cannot be opened";
    }

    // Declared before the store, so that the store is destroyed first, while its service still
    // runs.
    PrivateSecretService service{login};
    std::unique_ptr<SecretServiceStore> store;
};
using SecretServiceStoreTest = SecretServiceFixture<PrivateSecretService::Login::unlocked>;
using SecretServiceLockedStoreTest = SecretServiceFixture<PrivateSecretService::Login::locked>;

const ItemQuery query{"com.tovrin.test", "device-1", std::nullopt};
// The zero in the middle and the byte 0x82, which is no UTF-8 by itself, would not survive a store
// that handled the secret as text.
const Bytes data = {0x30, 0x00, 0x82};

TEST_F(SecretServiceStoreTest, KeepsItemsAsEveryStoreMust)
{
    runOnOwnLoop(testing::expectGenericPasswordStoreContract(*store));
}

TEST_F(SecretServiceStoreTest, ItemsOutliveTheStore)
{
    ASSERT_EQ(runOnOwnLoop(store->addItem(query, data, Accessibility::afterFirstUnlockThisDeviceOnly)), errSecSuccess);
    // Only the client side ends here. The fixture's service keeps running, so a second store must
    // find the item there.
    store.reset();
    auto reopened = SecretServiceStore::open();
    ASSERT_TRUE(reopened);
    EXPECT_EQ(runOnOwnLoop(reopened->copyMatching(query)).data, data);
}

TEST_F(SecretServiceStoreTest, KeychainStoresReadsReplacesAndDeletesItsItems)
{
    // The fixture's `store` is null from here on: it has moved into the system keychain, where
    // afterwards() takes its place at the end of the test.
    const testing::Replaced keychain(&replaceSystemKeychain, std::move(store), afterwards());
    Tovrind::Session session{.deviceId = "secret-service-device", .accountId = "0", .accessToken = "access-1",
                             .accessExpiresAt = 4102444800123, .deviceToken = "device-1"};
    ASSERT_TRUE(runOnOwnLoop(Keychain::setSession(session, session.deviceId)));
    EXPECT_TRUE(runOnOwnLoop(Keychain::readSession(session.deviceId)) ==
                Keychain::SessionReadResult(Keychain::Found<Tovrind::Session>{session}));
    auto renewed = session;
    renewed.accessToken = "access-2";
    // The renewed session is saved together with the one it follows, which is still the stored one
    // at this point.
    EXPECT_TRUE(runOnOwnLoop(Keychain::saveSession(renewed, session)));
    EXPECT_EQ(runOnOwnLoop(Keychain::readSession(session.deviceId)).session(), renewed);
    runOnOwnLoop(Keychain::deleteSession(session));
    EXPECT_TRUE(runOnOwnLoop(Keychain::readSession(session.deviceId)) == Keychain::SessionReadResult(Keychain::Missing{}));

    // One device id is used throughout, so the second add meets the bytes of the first and answers
    // Different. The replace then succeeds, and readPinnedAuthority must give back its 0x01.
    EXPECT_EQ(runOnOwnLoop(Keychain::addLocalHTTPSCAIfAbsent(data, session.deviceId)),
              Keychain::LocalHTTPSCAAddResult(Keychain::Added{}));
    EXPECT_EQ(runOnOwnLoop(Keychain::addLocalHTTPSCAIfAbsent({0x01}, session.deviceId)),
              Keychain::LocalHTTPSCAAddResult(Keychain::Different{}));
    EXPECT_EQ(runOnOwnLoop(Keychain::replaceLocalHTTPSCA({0x01}, session.deviceId)),
              Keychain::LocalHTTPSCAReplaceResult(Keychain::Stored{}));
    EXPECT_EQ(runOnOwnLoop(readPinnedAuthority(session.deviceId)),
              Keychain::LocalHTTPSCAReadResult(Keychain::Found<Bytes>{{0x01}}));
}

// A Keychain call waits for the service off the loop: the loop keeps turning while the service
// holds its answer, however long it takes.
TEST_F(SecretServiceStoreTest, KeychainCallsLeaveTheMainLoopTurningWhileTheServiceIsSlow)
{
    const Tovrind::Session session{.deviceId = "slow-service-device", .accountId = "0", .accessToken = "access-1",
                                   .accessExpiresAt = 4102444800123, .deviceToken = "device-1"};
    // Written straight through the store, under the query and in the JSON form that Keychain
    // reads, because the system keychain is replaced only further down.
    const std::string stored = session.toJson().dump();
    ASSERT_EQ(runOnOwnLoop(store->addItem(Keychain::baseQuery(Keychain::sessionService, session.deviceId),
                                          Bytes(stored.begin(), stored.end()), Accessibility::afterFirstUnlockThisDeviceOnly)),
              errSecSuccess);
    // The item is in place before this starts, since a call through the held service ends only
    // after release().
    testing::HeldSecretService held;
    ASSERT_TRUE(held.running()) << held.failure();
    // Opening must succeed although nothing has been released yet, so the waiting falls to the
    // Keychain calls below.
    std::shared_ptr<GenericPasswordStore> throughHeld = SecretServiceStore::open();
    ASSERT_TRUE(throughHeld) << "the held Secret Service cannot be opened";
    const testing::Replaced keychain(&replaceSystemKeychain, throughHeld, afterwards());

    // runOnOwnLoop would run one call to its end before the next could start, and with the answers
    // held it would not come back.
    asio::io_context loop;
    auto renewed = session;
    renewed.accessToken = "access-2";
    Task<Keychain::SessionReadResult> read(loop.get_executor(), Keychain::readSession(session.deviceId));
    Task<bool> saved(loop.get_executor(), Keychain::setSession(renewed, session.deviceId));
    // The loop asks after every turn: a call that waited on the loop's thread would hold it until
    // the service answered, and the service answers only once released below.
    const bool turnedWhileHeld = testing::runUntil(loop, [&] { return held.heldAnswers() >= 1; });
    // Noted before the release, because both calls are free to end after it. It is true only if
    // both had ended.
    const bool endedWhileHeld = read.isFinished() && saved.isFinished();
    held.release();
    auto found = testing::runToEnd(loop, read);
    bool written = testing::runToEnd(loop, saved);

    EXPECT_TRUE(turnedWhileHeld) << "the main loop stood still while the Keychain waited";
    EXPECT_FALSE(endedWhileHeld);
    // The read was started before the write, so it must answer with access-1 and not with the
    // renewed access-2.
    EXPECT_TRUE(found == Keychain::SessionReadResult(Keychain::Found<Tovrind::Session>{session}));
    EXPECT_TRUE(written);
}

TEST_F(SecretServiceStoreTest, ServiceThatGoesAwayIsUnavailableUntilOneAnswersAgain)
{
    ASSERT_EQ(runOnOwnLoop(store->addItem(query, data, Accessibility::afterFirstUnlockThisDeviceOnly)), errSecSuccess);
    // The store object stays as it is while its service ends under it. The read, the update, the
    // add and the delete must each report that.
    service.stop();
    EXPECT_EQ(runOnOwnLoop(store->copyMatching(query)).status, errSecNotAvailable)
        << "a missing service must not look like a missing item";
    EXPECT_EQ(runOnOwnLoop(store->updateItem(query, {data, std::nullopt})), errSecNotAvailable);
    EXPECT_EQ(runOnOwnLoop(store->addItem(query, data, Accessibility::afterFirstUnlockThisDeviceOnly)), errSecNotAvailable);
    EXPECT_EQ(runOnOwnLoop(store->deleteItem(query)), errSecNotAvailable);

    // A second service on the same bus, with a keyring of its own. The old store must reach it
    // without being opened again.
    PrivateSecretService restarted;
    ASSERT_TRUE(restarted.running()) << restarted.failure();
    EXPECT_EQ(runOnOwnLoop(store->copyMatching(query)).status, errSecItemNotFound) << "the new keyring is empty";
    EXPECT_EQ(runOnOwnLoop(store->addItem(query, data, Accessibility::afterFirstUnlockThisDeviceOnly)), errSecSuccess);
}

// The machine's system bus comes and goes with the tests that start one (the Avahi sandbox); a
// daemon connected to it would end with it, in the middle of another test.
TEST(SecretServiceSystemBusTest, TheServiceOutlivesASystemBusThatGoesAway)
{
    if (auto missing = PrivateSecretService::missingRequirement())
        GTEST_FAIL() << cannotRun << *missing;
    std::string whyNot;
    auto systemBus = testing::BusDaemon::start(whyNot);
    ASSERT_TRUE(systemBus) << whyNot;
    // Optional, so that the service can start inside the scope below and still live after it.
    std::optional<PrivateSecretService> service;
    {
        // The changed address is needed only while the daemon starts, since a process takes its
        // environment over at that moment.
        testing::ScopedEnvironment machineBus;
        machineBus.set("DBUS_SYSTEM_BUS_ADDRESS", systemBus->address());
        service.emplace();
    }
    ASSERT_TRUE(service->running()) << service->failure();
    auto store = SecretServiceStore::open();
    ASSERT_TRUE(store);
    ASSERT_EQ(runOnOwnLoop(store->addItem(query, data, Accessibility::afterFirstUnlockThisDeviceOnly)), errSecSuccess);

    systemBus.reset();
    // Waits for the name to lose its owner, so a passing run takes the full two seconds; false
    // means that the daemon still had it.
    EXPECT_FALSE(PrivateSessionBus::shared().waitForName("org.freedesktop.secrets", false, std::chrono::seconds(2)))
        << "the daemon ended with the system bus";
    // Owning the name is not yet answering, so the item is read once more.
    EXPECT_EQ(runOnOwnLoop(store->copyMatching(query)).data, data);
}

// Nothing was stored, yet no call may answer errSecItemNotFound: a caller must be able to tell a
// locked keyring from an empty one.
TEST_F(SecretServiceLockedStoreTest, LockedLoginKeyringAnswersInteractionNotAllowed)
{
    EXPECT_EQ(runOnOwnLoop(store->copyMatching(query)).status, errSecInteractionNotAllowed);
    EXPECT_EQ(runOnOwnLoop(store->addItem(query, data, Accessibility::afterFirstUnlockThisDeviceOnly)),
              errSecInteractionNotAllowed);
    EXPECT_EQ(runOnOwnLoop(store->updateItem(query, {data, std::nullopt})), errSecInteractionNotAllowed);
    EXPECT_EQ(runOnOwnLoop(store->deleteItem(query)), errSecInteractionNotAllowed);
}

TEST(SecretServiceAbsentTest, SystemKeychainFallsBackToMemoryAndLogsOneError)
{
    // Only the bus is required here, not the keyring daemon, as the service has to be absent.
    if (auto missing = testing::BusDaemon::missingRequirement())
        GTEST_FAIL() << cannotRun << *missing;
    auto& bus = PrivateSessionBus::shared();
    ASSERT_TRUE(bus.running()) << bus.failure();
    ASSERT_FALSE(SecretServiceStore::open()) << "nothing owns org.freedesktop.secrets on the private bus";

    // Declared before the sink that writes to it, so that it outlives the redirection.
    std::vector<log::Record> errors;
    const testing::Replaced sink(&log::redirect, [&](const log::Record& record) {
        if (record.level == log::Level::error)
            errors.push_back(record);
    });
    // With null installed, the calls to systemKeychain() below have to choose a store.
    const testing::Replaced keychain(&replaceSystemKeychain, nullptr, afterwards());
    asio::io_context loop;
    // Both calls are made before either is run to its end, so the second cannot simply find a
    // choice completed earlier. One shared pointer and one logged error show that they chose
    // together.
    Task<std::shared_ptr<GenericPasswordStore>> first(loop.get_executor(), systemKeychain());
    Task<std::shared_ptr<GenericPasswordStore>> second(loop.get_executor(), systemKeychain());
    auto chosen = testing::runToEnd(loop, first);
    auto again = testing::runToEnd(loop, second);

    EXPECT_NE(dynamic_cast<InMemoryGenericPasswordStore*>(chosen.get()), nullptr);
    EXPECT_EQ(chosen, again) << "two first uses choose once";
    ASSERT_EQ(errors.size(), 1u);
    EXPECT_EQ(errors[0].category, "Keychain");
}

}
}
