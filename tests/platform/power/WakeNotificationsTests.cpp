#include "platform/power/WakeNotifications.h"

#include "platform/log/Logger.h"
#include "tests/support/FakeLogind.h"
#include "tests/support/RunLoop.h"
#include "tests/support/ScopedEnvironment.h"

#include <boost/asio/io_context.hpp>
#include <gtest/gtest.h>

#include <mutex>

namespace tovrin::platform::power {
namespace {

using testing::FakeLogind;

// Collects the error lines that any thread logs.
class ErrorLines {
public:
    ErrorLines()
    {
        log::redirect([this](const log::Record& record) {
            std::lock_guard lock(mutex_);
            if (record.level == log::Level::error)
                lines_.push_back(record.message);
        });
    }
    ~ErrorLines() { log::redirect(nullptr); }

    std::vector<std::string> lines() const
    {
        std::lock_guard lock(mutex_);
        return lines_;
    }

private:
    mutable std::mutex mutex_;
    std::vector<std::string> lines_;
};

class WakeNotificationsLogindTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        std::string whyNot;
        logind = FakeLogind::start(FakeLogind::Name::owned, whyNot);
        ASSERT_TRUE(logind) << "no private bus for logind: " << whyNot;
        notifications = std::make_unique<WakeNotifications>(loop.get_executor(), [this] { ++wakes; });
        ASSERT_TRUE(logind->waitForSleepWatcher()) << "nobody watches PrepareForSleep";
    }

    std::unique_ptr<FakeLogind> logind;
    asio::io_context loop;
    int wakes = 0;
    std::unique_ptr<WakeNotifications> notifications;
};

TEST_F(WakeNotificationsLogindTest, ResumeFromLogindIsAWakeAndNothingElseIs)
{
    logind->impostorPrepareForSleep(false);
    logind->prepareForSleep(true);
    logind->prepareForSleep(false);
    logind->syncWithWatcher();
    testing::runUntilIdle(loop);
    EXPECT_EQ(wakes, 1) << "only logind's resume is a wake";

    logind->prepareForSleep(true);
    logind->prepareForSleep(false);
    logind->syncWithWatcher();
    testing::runUntilIdle(loop);
    EXPECT_EQ(wakes, 2);
}

TEST_F(WakeNotificationsLogindTest, WakeAfterTheObserverIsGoneReachesNobody)
{
    logind->prepareForSleep(false);
    logind->syncWithWatcher();
    notifications.reset();
    testing::runUntilIdle(loop);
    EXPECT_EQ(wakes, 0);
}

TEST(WakeNotificationsWithoutLogindTest, OneLineSaysWakesGoUnnoticed)
{
    std::string whyNot;
    auto bus = FakeLogind::start(FakeLogind::Name::unowned, whyNot);
    ASSERT_TRUE(bus) << "no private bus for logind: " << whyNot;
    struct Case {
        std::optional<std::string> systemBus;
        std::string line;
    };
    const Case cases[] = {
        {std::nullopt, "Wakes from sleep go unnoticed: logind is not running"},
        {"unix:path=/nonexistent/tovrin-system-bus",
         "Wakes from sleep go unnoticed: cannot connect to the system bus: No such file or directory"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.line);
        std::optional<testing::ScopedEnvironment> address;
        if (c.systemBus)
            address.emplace().set("DBUS_SYSTEM_BUS_ADDRESS", *c.systemBus);
        ErrorLines errors;
        asio::io_context loop;
        WakeNotifications notifications(loop.get_executor(), [] { ADD_FAILURE() << "a wake without logind"; });
        ASSERT_TRUE(testing::runUntil(loop, [&] { return !errors.lines().empty(); })) << "nothing was logged";
        EXPECT_EQ(errors.lines(), std::vector<std::string>{c.line});
    }
}

}
}
