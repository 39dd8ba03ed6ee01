/*
 * Checks that the copies of a one-time reply share a single use, and that the scripted updater
 * counts answers accordingly. The first test races copies on several threads. The second catches
 * the callbacks handed to a mock driver and calls each of them twice; the retry is a plain
 * function, so both of its calls count.
 */
#include "platform/updates/Once.h"

#include "tests/support/ScriptedUpdater.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <atomic>
#include <thread>

namespace tovrin::platform::updates {
namespace {

TEST(OnceTest, CopiesActOnceBetweenThemEvenFromSeveralThreads)
{
    std::atomic<int> actions = 0;
    const Once<int> reply([&](int) { ++actions; });
    EXPECT_TRUE(reply.pending());
    std::vector<std::thread> threads;
    // Each of the eight threads calls its own copy 100 times, so one of 800 calls may reach the
    // action.
    for (int index = 0; index < 8; ++index)
        threads.emplace_back([copy = reply, index] {
            for (int repeat = 0; repeat < 100; ++repeat)
                copy(index);
        });
    for (std::thread& thread : threads)
        thread.join();
    // Read after the joins, when no call can still be under way. The original was not called
    // itself, yet it must be used up too.
    EXPECT_EQ(actions, 1);
    EXPECT_FALSE(reply.pending());
    // Without an action nothing is pending from the start, and a call must still be allowed.
    EXPECT_FALSE(Once<>().pending());
    Once<>()();
}

// Takes the user's side: the callbacks it receives as arguments are the way back to the updater.
class MockUserDriver : public UserDriver {
public:
    MOCK_METHOD(void, onPermissionRequest, (Once<bool>), (override));
    MOCK_METHOD(void, onUserInitiatedCheck, (Once<>), (override));
    MOCK_METHOD(void, onUpdateFound, (const UpdateItem&, UpdateState, Once<UserUpdateChoice>), (override));
    MOCK_METHOD(void, onUpdateNotFound, (const UpdateNotFoundError&, Once<>), (override));
    MOCK_METHOD(void, onUpdaterError, (const UpdaterError&, Once<>), (override));
    MOCK_METHOD(void, onDownloadStarted, (Once<>), (override));
    MOCK_METHOD(void, onDownloadExpectedLength, (std::uint64_t), (override));
    MOCK_METHOD(void, onDownloadProgress, (std::uint64_t), (override));
    MOCK_METHOD(void, onExtractionStarted, (), (override));
    MOCK_METHOD(void, onExtractionProgress, (double), (override));
    MOCK_METHOD(void, onReadyToInstall, (Once<UserUpdateChoice>), (override));
    MOCK_METHOD(void, onInstalling, (bool, std::function<void()>), (override));
    MOCK_METHOD(void, onUpdateInstalled, (bool, Once<>), (override));
    MOCK_METHOD(void, onBringToFront, (), (override));
    MOCK_METHOD(void, onDismissInstallation, (), (override));
};

TEST(ScriptedUpdaterTest, EachAnswerIsCountedOnce)
{
    // Nice, so that calls without an expectation pass without a warning.
    auto driver = std::make_shared<::testing::NiceMock<MockUserDriver>>();
    tovrin::testing::ScriptedUpdater updater(driver);
    Once<UserUpdateChoice> reply;
    Once<> acknowledgement;
    std::function<void()> retry;
    // SaveArg counts from zero: the reply is the third argument here, the acknowledgement and the
    // retry are the second of theirs.
    EXPECT_CALL(*driver, onUpdateFound).WillOnce(::testing::SaveArg<2>(&reply));
    EXPECT_CALL(*driver, onUpdateInstalled).WillOnce(::testing::SaveArg<1>(&acknowledgement));
    EXPECT_CALL(*driver, onInstalling).WillOnce(::testing::SaveArg<1>(&retry));
    updater.findUpdate(UpdateItem{}, UpdateState{});
    updater.install(false);
    updater.installed(false);
    reply(UserUpdateChoice::install);
    // Too late, since the first answer used the reply up: dismiss must not appear among the
    // choices.
    reply(UserUpdateChoice::dismiss);
    retry();
    retry();
    acknowledgement();
    acknowledgement();
    const auto answers = updater.answers();
    EXPECT_EQ(answers.choices, std::vector{UserUpdateChoice::install});
    EXPECT_EQ(answers.retries, 2u) << "a retry may come again";
    EXPECT_EQ(answers.acknowledgements, 1u);
}

}
}
