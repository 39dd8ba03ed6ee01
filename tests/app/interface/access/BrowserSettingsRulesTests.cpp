/*
 * Drives the settings page's rules against a running application state and its saved
 * configuration. A preference goes from the page through the bridge to the state, and comes back
 * in a snapshot that is copied and handed to the page. The tests call settle() after a change for
 * that round trip, and compare the page's value with the one loaded from storage.
 */
#include "app/interface/access/BrowserSettingsRules.h"

#include "tests/app/interface/access/AccessBridge.h"
#include "tests/app/state/AppStateTest.h"

#include <gtest/gtest.h>

namespace tovrin::interface {
namespace {

using tovrin::testing::runUntilIdle;

// The page against a real state: what it posts is saved, and the snapshot brings it back.
class BrowserSettingsRulesTest : public tovrin::testing::AppStateTest {
protected:
    BrowserSettingsRulesTest()
    {
        // The order matters: the device is saved before the state starts, and the bridge holds a
        // snapshot with that device before the page for "a" is built on it.
        save({savedDevice("a")});
        start();
        bridge.state = state;
        bridge.copyState();
        page = std::make_unique<BrowserSettingsRules>(bridge, "a", [this] { ++changes; });
    }

    // Lets the posted work run and hands the page the state's new snapshot.
    void settle()
    {
        // The posted work has to finish before the snapshot is copied, or the page would be given
        // the values from before the change.
        runUntilIdle(loop);
        bridge.copyState();
        page->update(bridge.current);
    }

    // Loads the configuration afresh instead of asking the state, so it shows what was really
    // saved. A device with no stored preference counts as off, and a missing device "a" makes at()
    // throw.
    bool stored() const
    {
        return Config::load(platform::bundle::applicationGroupIdentifier).config.savedDevices().at("a").dashboardUsesHTTPS.value_or(false);
    }

    testing::AccessBridge bridge{loop};
    std::unique_ptr<BrowserSettingsRules> page;
    int changes = 0;
};

TEST_F(BrowserSettingsRulesTest, TurningHTTPSOnWaitsForTheWarningAndOffTakesEffectAtOnce)
{
    EXPECT_FALSE(page->usesHTTPS());
    page->setHTTPSPreference(true);
    settle();
    EXPECT_TRUE(page->isConfirmingHTTPS());
    EXPECT_FALSE(page->usesHTTPS());
    EXPECT_EQ(bridge.started, 0);

    page->dismissConfirmation();
    settle();
    EXPECT_FALSE(page->isConfirmingHTTPS());
    EXPECT_FALSE(page->usesHTTPS());
    EXPECT_EQ(bridge.started, 0) << "Cancel stores nothing";

    // Confirming closes the question at once, but the value stays off until settle() brings the
    // saved state back.
    page->setHTTPSPreference(true);
    page->confirmHTTPS();
    EXPECT_FALSE(page->isConfirmingHTTPS());
    EXPECT_FALSE(page->usesHTTPS()) << "the switch moves once the state has saved";
    settle();
    EXPECT_TRUE(page->usesHTTPS());
    EXPECT_TRUE(stored());

    page->setHTTPSPreference(false);
    EXPECT_FALSE(page->isConfirmingHTTPS());
    settle();
    EXPECT_FALSE(page->usesHTTPS());
    EXPECT_FALSE(stored());
    // One start for the confirmed switch to on and one for the switch to off; the cancelled
    // attempt adds none.
    EXPECT_EQ(bridge.started, 2);
}

TEST_F(BrowserSettingsRulesTest, AFailedSaveLeavesTheSwitchAtTheStoredValueAndRaisesTheStorageIssue)
{
    files->replaceFailure = std::errc::no_space_on_device;
    page->setHTTPSPreference(true);
    page->confirmHTTPS();
    // Confirming may itself notify, so the counter is cleared here to count only what the failed
    // save and its snapshot cause.
    changes = 0;
    settle();
    EXPECT_FALSE(page->usesHTTPS());
    EXPECT_EQ(changes, 0);
    EXPECT_EQ(bridge.current.configStorageIssue, Config::StorageIssue::saveFailed);
    EXPECT_FALSE(stored());
}

}
}
