#include "platform/security/SecretServiceStore.h"

#include "kit/api/Keychain.h"
#include "platform/log/Logger.h"
#include "platform/security/InMemoryGenericPasswordStore.h"
#include "platform/security/SystemKeychain.h"
#include "tests/support/DBusDaemon.h"
#include "tests/support/GenericPasswordStoreContract.h"
#include "tests/support/PrivateSecretService.h"
#include "tests/support/PrivateSessionBus.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <optional>

namespace tovrin::platform::security {
namespace {

using testing::PrivateSecretService;
using testing::PrivateSessionBus;

constexpr const char* cannotRun = "The Secret Service tests need dbus-daemon and gnome-keyring-daemon: ";

template <PrivateSecretService::Login login>
class SecretServiceFixture : public ::testing::Test {
protected:
    void SetUp() override
    {
        if (!service.running())
            GTEST_SKIP() << cannotRun << service.failure();
        store = SecretServiceStore::open();
        ASSERT_TRUE(store) << "the Secret Service runs but cannot be opened";
    }

    PrivateSecretService service{login};
    std::unique_ptr<SecretServiceStore> store;
};
using SecretServiceStoreTest = SecretServiceFixture<PrivateSecretService::Login::unlocked>;
using SecretServiceLockedStoreTest = SecretServiceFixture<PrivateSecretService::Login::locked>;

const ItemQuery query{"com.tovrin.test", "device-1", std::nullopt};
const Bytes data = {0x30, 0x00, 0x82};

TEST_F(SecretServiceStoreTest, KeepsItemsAsEveryStoreMust)
{
    testing::expectGenericPasswordStoreContract(*store);
}

TEST_F(SecretServiceStoreTest, ItemsOutliveTheStore)
{
    ASSERT_EQ(store->addItem(query, data, Accessibility::afterFirstUnlockThisDeviceOnly), errSecSuccess);
    store.reset();
    auto reopened = SecretServiceStore::open();
    ASSERT_TRUE(reopened);
    EXPECT_EQ(reopened->copyMatching(query).data, data);
}

TEST_F(SecretServiceStoreTest, KeychainStoresReadsReplacesAndDeletesItsItems)
{
    std::shared_ptr<GenericPasswordStore> shared = std::move(store);
    replaceSystemKeychain(shared);
    Tovrind::Session session{.deviceId = "secret-service-device", .accountId = "0", .accessToken = "access-1",
                             .accessExpiresAt = 4102444800123, .deviceToken = "device-1"};
    ASSERT_TRUE(Keychain::setSession(session, session.deviceId));
    EXPECT_TRUE(Keychain::readSession(session.deviceId) == Keychain::SessionReadResult(Keychain::Found<Tovrind::Session>{session}));
    auto renewed = session;
    renewed.accessToken = "access-2";
    EXPECT_TRUE(Keychain::saveSession(renewed, session));
    EXPECT_EQ(Keychain::readSession(session.deviceId).session(), renewed);
    Keychain::deleteSession(session);
    EXPECT_TRUE(Keychain::readSession(session.deviceId) == Keychain::SessionReadResult(Keychain::Missing{}));

    EXPECT_EQ(Keychain::addLocalHTTPSCAIfAbsent(data, session.deviceId), Keychain::LocalHTTPSCAAddResult(Keychain::Added{}));
    EXPECT_EQ(Keychain::addLocalHTTPSCAIfAbsent({0x01}, session.deviceId), Keychain::LocalHTTPSCAAddResult(Keychain::Different{}));
    EXPECT_EQ(Keychain::replaceLocalHTTPSCA({0x01}, session.deviceId), Keychain::LocalHTTPSCAReplaceResult(Keychain::Stored{}));
    {
        std::lock_guard lock(Keychain::localHTTPSCALock());
        EXPECT_EQ(Keychain::readLocalHTTPSCA(session.deviceId), Keychain::LocalHTTPSCAReadResult(Keychain::Found<Bytes>{{0x01}}));
    }
    replaceSystemKeychain(std::make_shared<InMemoryGenericPasswordStore>());
}

TEST_F(SecretServiceStoreTest, ServiceThatGoesAwayIsUnavailableUntilOneAnswersAgain)
{
    ASSERT_EQ(store->addItem(query, data, Accessibility::afterFirstUnlockThisDeviceOnly), errSecSuccess);
    service.stop();
    EXPECT_EQ(store->copyMatching(query).status, errSecNotAvailable) << "a missing service must not look like a missing item";
    EXPECT_EQ(store->updateItem(query, {data, std::nullopt}), errSecNotAvailable);
    EXPECT_EQ(store->addItem(query, data, Accessibility::afterFirstUnlockThisDeviceOnly), errSecNotAvailable);
    EXPECT_EQ(store->deleteItem(query), errSecNotAvailable);

    PrivateSecretService restarted;
    ASSERT_TRUE(restarted.running()) << restarted.failure();
    EXPECT_EQ(store->copyMatching(query).status, errSecItemNotFound) << "the new keyring is empty";
    EXPECT_EQ(store->addItem(query, data, Accessibility::afterFirstUnlockThisDeviceOnly), errSecSuccess);
}

// The machine's system bus comes and goes with the tests that start one (the Avahi sandbox); a
// daemon connected to it would end with it, in the middle of another test.
TEST(SecretServiceSystemBusTest, TheServiceOutlivesASystemBusThatGoesAway)
{
    testing::DBusDaemon systemBus;
    if (!systemBus.running())
        GTEST_SKIP() << cannotRun << systemBus.failure();
    const char* machineBus = std::getenv("DBUS_SYSTEM_BUS_ADDRESS");
    const std::optional<std::string> previous = machineBus ? std::optional<std::string>(machineBus) : std::nullopt;
    ::setenv("DBUS_SYSTEM_BUS_ADDRESS", systemBus.address().c_str(), 1);
    PrivateSecretService service;
    if (previous)
        ::setenv("DBUS_SYSTEM_BUS_ADDRESS", previous->c_str(), 1);
    else
        ::unsetenv("DBUS_SYSTEM_BUS_ADDRESS");
    if (!service.running())
        GTEST_SKIP() << cannotRun << service.failure();
    auto store = SecretServiceStore::open();
    ASSERT_TRUE(store);
    ASSERT_EQ(store->addItem(query, data, Accessibility::afterFirstUnlockThisDeviceOnly), errSecSuccess);

    systemBus.stop();
    EXPECT_FALSE(PrivateSessionBus::shared().waitForName("org.freedesktop.secrets", false, std::chrono::seconds(2)))
        << "the daemon ended with the system bus";
    EXPECT_EQ(store->copyMatching(query).data, data);
}

TEST_F(SecretServiceLockedStoreTest, LockedLoginKeyringAnswersInteractionNotAllowed)
{
    EXPECT_EQ(store->copyMatching(query).status, errSecInteractionNotAllowed);
    EXPECT_EQ(store->addItem(query, data, Accessibility::afterFirstUnlockThisDeviceOnly), errSecInteractionNotAllowed);
    EXPECT_EQ(store->updateItem(query, {data, std::nullopt}), errSecInteractionNotAllowed);
    EXPECT_EQ(store->deleteItem(query), errSecInteractionNotAllowed);
}

TEST(SecretServiceAbsentTest, SystemKeychainFallsBackToMemoryAndLogsOneError)
{
    auto& bus = PrivateSessionBus::shared();
    if (!bus.running())
        GTEST_SKIP() << cannotRun << bus.failure();
    ASSERT_FALSE(SecretServiceStore::open()) << "nothing owns org.freedesktop.secrets on the private bus";

    std::vector<log::Record> errors;
    log::redirect([&](const log::Record& record) {
        if (record.level == log::Level::error)
            errors.push_back(record);
    });
    replaceSystemKeychain(nullptr);
    auto chosen = systemKeychain();
    auto again = systemKeychain();
    log::redirect(nullptr);
    replaceSystemKeychain(std::make_shared<InMemoryGenericPasswordStore>());

    EXPECT_NE(dynamic_cast<InMemoryGenericPasswordStore*>(chosen.get()), nullptr);
    EXPECT_EQ(chosen, again);
    ASSERT_EQ(errors.size(), 1u);
    EXPECT_EQ(errors[0].category, "Keychain");
}

}
}
