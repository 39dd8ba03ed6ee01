/*
 * Checks how the state registers the program to start at login, by default once and later from the
 * menu. A scripted service records the calls and plays the status and failure each case asks for,
 * and a log sink gathers the errors the state reports. applyDefaultLaunchAtLogin acts until a
 * stored key says the default is settled; toggleLaunchAtLogin follows the service's status and
 * leaves that key alone.
 */
#include "tests/app/state/AppStateTest.h"

#include "platform/defaults/UserDefaults.h"
#include "platform/log/Logger.h"
#include "platform/loginitems/AutostartEntry.h"
#include "tests/support/Replaced.h"
#include "tests/support/ScriptedMainAppService.h"

#include <gtest/gtest.h>

#include <fstream>
#include <sstream>

namespace tovrin {
namespace {

using platform::loginitems::MainAppService;
using Status = MainAppService::Status;
using Calls = std::vector<std::string>;

constexpr const char* appliedKey = "launchAtLoginDefaultApplied";

class AppStateLaunchAtLoginTest : public testing::AppStateTest {
protected:
    AppStateLaunchAtLoginTest() { start(); }

    // Empty means that the default has not been settled yet, which is different from a stored
    // false.
    std::optional<bool> applied() const { return platform::defaults::UserDefaults::standard().boolean(appliedKey); }

    std::shared_ptr<testing::ScriptedMainAppService> service = std::make_shared<testing::ScriptedMainAppService>();
    std::vector<std::string> errors;
    // Declared after service and errors, which these two replacements use. Members are destroyed
    // in reverse order, so the replacements go first and the log sink never writes to a destroyed
    // vector.
    const testing::Replaced<std::shared_ptr<MainAppService>> mainApp{&platform::loginitems::replaceMainApp, service};
    const testing::Replaced<std::function<void(const platform::log::Record&)>> sink{
        &platform::log::redirect, [this](const platform::log::Record& record) {
            if (record.category == "AppState" && record.level == platform::log::Level::error)
                errors.push_back(record.message);
        }};
};

TEST_F(AppStateLaunchAtLoginTest, DefaultIsSettledUnlessRegistrationMayWorkNextTime)
{
    struct Case {
        Status status;
        std::optional<std::int64_t> failure;
        Calls calls;
        std::optional<bool> applied;
    };
    // Codes 7 and 2 leave the key unset, so a later launch tries again, while code 1 settles the
    // default although registration failed. A service that is already enabled or awaits approval
    // settles it without a call. A status outside the known ones does neither.
    const Case cases[] = {
        {Status::notRegistered, std::nullopt, {"register"}, true},
        {Status::notFound, std::nullopt, {"register"}, true},
        {Status::notRegistered, 7, {"register"}, std::nullopt},
        {Status::notFound, 2, {"register"}, std::nullopt},
        {Status::notRegistered, 1, {"register"}, true},
        {Status::enabled, std::nullopt, {}, true},
        {Status::requiresApproval, std::nullopt, {}, true},
        {Status(4), std::nullopt, {}, std::nullopt},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(::testing::Message() << "status " << int(c.status) << " failure " << c.failure.value_or(0));
        // The key would otherwise survive from the case before and stop this one at once.
        platform::defaults::UserDefaults::standard().remove(appliedKey);
        errors.clear();
        service->calls.clear();
        service->scriptedStatus = c.status;
        service->failNextChangeWithCode = c.failure;
        state->applyDefaultLaunchAtLogin();
        EXPECT_EQ(service->calls, c.calls);
        EXPECT_EQ(applied(), c.applied);
        if (c.failure)
            EXPECT_EQ(errors, Calls{"Default launch at login registration failed: domain=SMAppServiceErrorDomain code=" +
                                    std::to_string(*c.failure) + " description=<private>"});
        else
            EXPECT_TRUE(errors.empty());
    }
}

TEST_F(AppStateLaunchAtLoginTest, UnavailableServiceIsTriedAgainAtTheNextLaunchOnly)
{
    // The failure applies to one change: the first launch fails and leaves the key unset, and the
    // second registers and sets it.
    service->failNextChangeWithCode = 7;
    state->applyDefaultLaunchAtLogin();
    state->applyDefaultLaunchAtLogin();
    EXPECT_EQ(service->calls, (Calls{"register", "register"}));
    EXPECT_EQ(service->scriptedStatus, Status::enabled);
    EXPECT_EQ(applied(), true);

    // The status is put back so that registering would be possible again; the stored key alone
    // holds it back.
    service->scriptedStatus = Status::notRegistered;
    state->applyDefaultLaunchAtLogin();
    EXPECT_EQ(service->calls.size(), 2u) << "a settled default is never tried again";
}

TEST_F(AppStateLaunchAtLoginTest, ToggleActsByStatusAndNeverSettlesTheDefault)
{
    struct Case {
        Status status;
        std::optional<std::int64_t> failure;
        Calls calls;
    };
    // An enabled service is unregistered and an unregistered one registered. One awaiting approval
    // opens the settings instead, and an unknown status leads to no call.
    const Case cases[] = {
        {Status::enabled, std::nullopt, {"unregister"}},
        {Status::requiresApproval, std::nullopt, {"openSettings"}},
        {Status::notRegistered, std::nullopt, {"register"}},
        {Status::notFound, std::nullopt, {"register"}},
        {Status(9), std::nullopt, {}},
        {Status::notRegistered, 1, {"register"}},
        {Status::enabled, 2, {"unregister"}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(::testing::Message() << "status " << int(c.status) << " failure " << c.failure.value_or(0));
        errors.clear();
        service->calls.clear();
        service->scriptedStatus = c.status;
        service->failNextChangeWithCode = c.failure;
        state->toggleLaunchAtLogin();
        EXPECT_EQ(service->calls, c.calls);
        if (c.failure)
            EXPECT_EQ(errors, Calls{"Launch at login change failed: domain=SMAppServiceErrorDomain code=" +
                                    std::to_string(*c.failure) + " description=<private>"});
        else
            EXPECT_TRUE(errors.empty());
    }
    // Checked after all the cases, so neither a successful nor a failed toggle has written the
    // key.
    EXPECT_EQ(applied(), std::nullopt);
}

TEST_F(AppStateLaunchAtLoginTest, TurnedOffFromTheMenuStaysOffAcrossLaunches)
{
    state->applyDefaultLaunchAtLogin();
    state->toggleLaunchAtLogin();
    EXPECT_EQ(service->scriptedStatus, Status::notRegistered);
    // The service is unregistered again, just as on a first launch, but the key set by the first
    // call keeps the user's choice from being undone.
    state->applyDefaultLaunchAtLogin();
    EXPECT_EQ(service->calls, (Calls{"register", "unregister"}));
}

// With the real entry: a file of the user's under our name settles the default and stays.
TEST_F(AppStateLaunchAtLoginTest, ForeignAutostartEntrySettlesTheDefaultAndIsKept)
{
    // Takes the place of the scripted service for this test, so the calls below work on the file
    // in the test's home.
    platform::loginitems::replaceMainApp(std::make_shared<platform::loginitems::AutostartEntry>("/usr/bin/tovrin"));
    auto file = home.path() / ".config/autostart/tovrin.desktop";
    std::filesystem::create_directories(file.parent_path());
    const std::string foreign = "[Desktop Entry]\nType=Application\nName=Mine\nExec=mine\n";
    std::ofstream(file) << foreign;

    state->applyDefaultLaunchAtLogin();
    state->toggleLaunchAtLogin();

    std::stringstream kept;
    kept << std::ifstream(file).rdbuf();
    EXPECT_EQ(kept.str(), foreign);
    EXPECT_EQ(applied(), true);
    // One error comes from applying the default and one from the toggle: both refuse to touch the
    // foreign file.
    EXPECT_EQ(errors.size(), 2u);
}

}
}
