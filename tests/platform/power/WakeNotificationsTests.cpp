/*
 * Checks that WakeNotifications calls its callback for logind's resume signals alone, and that its
 * log lines tell whether logind is there. A fake logind on a private bus sends the signals, takes
 * its name and gives it up, while the callback counts wakes on the test's loop. Signals have to be
 * synced with the watcher and the loop run before a count means anything. PowerLines gathers the
 * log lines and must be in place before the notifications begin.
 */
#include "platform/power/WakeNotifications.h"

#include "platform/log/Logger.h"
#include "tests/support/FakeLogind.h"
#include "tests/support/RunLoop.h"
#include "tests/support/ScopedEnvironment.h"

#include <boost/asio/io_context.hpp>
#include <gtest/gtest.h>

#include <mutex>
#include <optional>

namespace tovrin::platform::power {
namespace {

using testing::FakeLogind;

// Collects the lines of the power layer, from any thread, at `lowest` and above.
class PowerLines {
public:
    explicit PowerLines(log::Level lowest = log::Level::error)
    {
        // The sink keeps a pointer to this object, so the object must stay where it is until its
        // destructor takes the sink away.
        log::redirect([this, lowest](const log::Record& record) {
            std::lock_guard lock(mutex_);
            if (record.category == "Power" && record.level >= lowest)
                lines_.push_back(record.message);
        });
    }
    ~PowerLines() { log::redirect(nullptr); }

    // Returns a copy made under the lock, so callers can compare it while other threads go on
    // logging.
    std::vector<std::string> lines() const
    {
        std::lock_guard lock(mutex_);
        return lines_;
    }

private:
    // Mutable so that the const reader can lock it too.
    mutable std::mutex mutex_;
    std::vector<std::string> lines_;
};

const std::string logindAbsent = "Wakes from sleep go unnoticed: logind is not running";
const std::string logindPresent = "Wakes from sleep come from logind";

class WakeNotificationsLogindTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        std::string whyNot;
        logind = FakeLogind::start(FakeLogind::Name::owned, whyNot);
        ASSERT_TRUE(logind) << "no private bus for logind: " << whyNot;
        notifications = std::make_unique<WakeNotifications>(loop.get_executor(), [this] { ++wakes; });
        // A bus delivers signals only to those already watching, so one sent before this point
        // would be lost and the counts would be wrong.
        ASSERT_TRUE(logind->waitForSleepWatcher()) << "nobody watches PrepareForSleep";
    }

    std::unique_ptr<FakeLogind> logind;
    asio::io_context loop;
    int wakes = 0;
    // Declared last and so destroyed first, while the loop and the counter its callback uses still
    // exist.
    std::unique_ptr<WakeNotifications> notifications;
};

TEST_F(WakeNotificationsLogindTest, ResumeFromLogindIsAWakeAndNothingElseIs)
{
    // Three signals, one wake: the first is a resume that doesn't come from logind, the second
    // says that sleep begins, and only the third is logind's resume.
    logind->impostorPrepareForSleep(false);
    logind->prepareForSleep(true);
    logind->prepareForSleep(false);
    logind->syncWithWatcher();
    testing::runUntilIdle(loop);
    EXPECT_EQ(wakes, 1) << "only logind's resume is a wake";

    // A second sleep shows that the watch goes on after the first wake.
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
    // The signal has reached the watcher, but the loop has not run yet. Whatever waits there for
    // the callback must come to nothing once the observer is gone.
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
        // Without a value the environment stays as it is, and the bus started above is used, where
        // nobody owns logind's name.
        std::optional<std::string> systemBus;
        std::string line;
    };
    const Case cases[] = {
        {std::nullopt, logindAbsent},
        {"unix:path=/nonexistent/tovrin-system-bus",
         "Wakes from sleep go unnoticed: cannot connect to the system bus: No such file or directory"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.line);
        // Outlives the notifications below, so the address holds for as long as they exist.
        std::optional<testing::ScopedEnvironment> address;
        if (c.systemBus)
            address.emplace().set("DBUS_SYSTEM_BUS_ADDRESS", *c.systemBus);
        PowerLines errors;
        asio::io_context loop;
        WakeNotifications notifications(loop.get_executor(), [] { ADD_FAILURE() << "a wake without logind"; });
        // The loop has to run until the line comes; the comparison after it then allows exactly
        // one.
        ASSERT_TRUE(testing::runUntil(loop, [&] { return !errors.lines().empty(); })) << "nothing was logged";
        EXPECT_EQ(errors.lines(), std::vector<std::string>{c.line});
    }
}

// logind absent or running at start, and the power layer's lines from then on.
class LogindPresenceTest : public ::testing::Test {
protected:
    void start(FakeLogind::Name name)
    {
        std::string whyNot;
        logind = FakeLogind::start(name, whyNot);
        ASSERT_TRUE(logind) << "no private bus for logind: " << whyNot;
        // Set up before the notifications so that their first line is caught, and from info
        // upwards so that lines below an error count too.
        lines.emplace(log::Level::info);
        notifications = std::make_unique<WakeNotifications>(loop.get_executor(), [this] { ++wakes; });
    }
    // Waits until `count` lines have come.
    bool logged(std::size_t count)
    {
        // At least that many, so that a surplus line ends the wait and is caught by the exact
        // comparison that follows.
        return testing::runUntil(loop, [&] { return lines->lines().size() >= count; });
    }

    std::unique_ptr<FakeLogind> logind;
    std::optional<PowerLines> lines;
    asio::io_context loop;
    int wakes = 0;
    std::unique_ptr<WakeNotifications> notifications;
};

TEST_F(LogindPresenceTest, TheLogSaysWhetherLogindIsThereEachTimeThatChanges)
{
    // ASSERT_TRUE inside start only leaves start; this wrapper ends the test as well.
    ASSERT_NO_FATAL_FAILURE(start(FakeLogind::Name::unowned));
    ASSERT_TRUE(logged(1));
    EXPECT_EQ(lines->lines(), std::vector<std::string>{logindAbsent});

    logind->ownName();
    ASSERT_TRUE(logged(2)) << "logind's arrival went unnoticed";
    // The line about logind's arrival is no proof that its signals are watched, so the test waits
    // for that separately.
    ASSERT_TRUE(logind->waitForSleepWatcher());
    logind->prepareForSleep(false);
    logind->syncWithWatcher();
    testing::runUntilIdle(loop);
    EXPECT_EQ(wakes, 1) << "a logind that came later is heard";

    // Giving up the name must bring back the first line, so the log follows each change and
    // doesn't report absence just once.
    logind->releaseName();
    ASSERT_TRUE(logged(3));
    EXPECT_EQ(lines->lines(), (std::vector<std::string>{logindAbsent, logindPresent, logindAbsent}));
}

TEST_F(LogindPresenceTest, ALogindRunningAtStartIsNeverCalledAbsent)
{
    ASSERT_NO_FATAL_FAILURE(start(FakeLogind::Name::owned));
    // The first line already has to be the one for presence; an absence logged before logind was
    // found would stand here instead.
    ASSERT_TRUE(logged(1));
    EXPECT_EQ(lines->lines(), std::vector<std::string>{logindPresent});
}

}
}
