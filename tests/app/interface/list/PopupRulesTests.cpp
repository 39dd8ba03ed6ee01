/*
 * Opens and leaves screens of a PopupRules, gives it new snapshots, and checks the screen,
 * selection, focus target and alert that follow. The popup works from the state held by a fake
 * bridge, and the tests call snapshotChanged to tell it of a change. What it asks of the app's
 * state is kept on the bridge as a numbered call, which the later tests run themselves with
 * runAndComplete. This lets them change the state between a request and its effect.
 */
#include "app/interface/list/PopupRules.h"
#include "tests/app/interface/bridge/DeviceFixtures.h"
#include "tests/app/interface/bridge/FakeStateBridge.h"
#include "tests/app/state/AppStateTest.h"
#include "tests/support/MultiHostDevice.h"

#include <QObject>
#include <gtest/gtest.h>

#include <functional>

namespace tovrin::interface {
namespace {

using testing::device;
using enum DeviceReachability;
using Screen = PopupRules::Screen;
using Ids = std::vector<std::string>;

// A popup on a fake state whose device list the test sets.
struct PopupOnFakeState {
    void publish(std::vector<Device> devices, const Ids& removable = {})
    {
        bridge.state.devices = std::move(devices);
        // Answers do not carry over from the last publish: a typed-address device has to be named
        // in removable each time, or it is an ordinary device from then on.
        bridge.state.answers.clear();
        for (const auto& id : removable)
            bridge.state.answers[id].canRemoveManualDevice = true;
        popup.snapshotChanged();
    }
    std::string selected() const { return popup.selectedId().value_or(""); }

    testing::FakeStateBridge bridge;
    QObject receiver;
    PopupRules popup{bridge, receiver};
};

// The popup and its bridge are a struct apart from the fixture, so that a table test can make a
// fresh pair for each case.
class PopupRulesTest : public ::testing::Test, protected PopupOnFakeState {};

TEST_F(PopupRulesTest, TheListShowsSavedOrOnlineDevicesButNoTypedAddressDeviceOfItsOwn)
{
    // "a" and "e" are shown because they are saved, whatever their reachability, and "b" because
    // it is online. "c" and "d" are neither. "f" is online, but it is unsaved and can be removed
    // as a typed address, so it is left out.
    bridge.state.devices = {device("a", true, offline), device("b", false, online), device("c", false, unverified),
                            device("d", false, offline), device("e", true, unverified), device("f", false, online)};
    bridge.state.answers["f"].canRemoveManualDevice = true;
    Ids visible;
    for (const auto& shown : visibleDevices(bridge.state))
        visible.push_back(shown.id);
    EXPECT_EQ(visible, (Ids{"a", "b", "e"}));
    EXPECT_EQ(visibleSavedDeviceIds(bridge.state), (Ids{"a", "e"}));
}

// Leaving a screen gives the focus back to what opened it; opening one leaves it to the new screen.
TEST_F(PopupRulesTest, TheScreenLeftGivesTheFocusBackToWhatOpenedIt)
{
    publish({device("a", true), device("b", true)});
    struct Step {
        const char* action;
        std::function<void()> act;
        std::string target;
    };
    // One popup takes these steps in order, and each way back depends on the step before it. A
    // device reached through the address screen gives the focus to its own card, not to
    // "connectByAddress".
    const Step steps[] = {
        {"open a device", [&] { popup.select("b"); }, ""},
        {"back to the list", [&] { popup.leaveDetail(); }, "device:b"},
        {"open the address screen", [&] { popup.showAddressConnection(); }, ""},
        {"back from it", [&] { popup.leaveAddressConnection(); }, "connectByAddress"},
        {"a device by its address", [&] { popup.showAddressConnection(); popup.selectFromAddress("a"); }, ""},
        {"back from that device", [&] { popup.leaveDetail(); }, "device:a"},
    };
    for (const auto& step : steps) {
        SCOPED_TRACE(step.action);
        step.act();
        EXPECT_EQ(popup.focusTarget(), step.target);
    }
}

TEST_F(PopupRulesTest, RoutesToADetailOnlyWhileItsDeviceIsListed)
{
    publish({device("a", false)}, {"a"});
    EXPECT_EQ(popup.screen(), Screen::list);
    popup.showAddressConnection();
    EXPECT_EQ(popup.screen(), Screen::address);
    // A typed-address device is not in the list, but its page opens.
    popup.selectFromAddress("a");
    EXPECT_EQ(popup.screen(), Screen::detail);
    // Gone from the state: the list, with the selection kept for its return.
    publish({});
    EXPECT_EQ(popup.screen(), Screen::list);
    EXPECT_EQ(selected(), "a");
    publish({device("a", false)});
    EXPECT_EQ(popup.screen(), Screen::detail);

    popup.leaveDetail();
    EXPECT_EQ(popup.screen(), Screen::list);
    EXPECT_EQ(bridge.callCount(), 1u);
}

TEST_F(PopupRulesTest, SelectingFromTheListWhileTheAddressFlagIsSetGoesBackToTheAddressScreen)
{
    publish({device("a", true)});
    popup.showAddressConnection();
    // select leaves the address flag set, so losing the device leads back to the address screen.
    // After selectFromAddress the same loss leads to the list, as the test above shows.
    popup.select("a");
    publish({});
    EXPECT_EQ(popup.screen(), Screen::address);
}

TEST_F(PopupRulesTest, OpensASingleSavedDeviceOnceByItself)
{
    struct Step {
        const char* what;
        std::function<void(PopupOnFakeState&)> act;
        std::string selected;
    };
    struct Case {
        const char* name;
        std::vector<Step> steps;
    };
    const auto show = [](std::vector<Device> devices) {
        // The devices are captured by value, since the returned function is called after show has
        // ended and its parameter is gone.
        return [devices](PopupOnFakeState& test) { test.publish(devices); };
    };
    const auto appear = [](PopupOnFakeState& test) { test.popup.appeared(); };
    const auto back = [](PopupOnFakeState& test) { test.popup.leaveDetail(); };
    // The popup opens a device by itself once it has appeared, with one saved device, nothing
    // selected and no such opening before. In the first case "a" uses up that one opening, so "b"
    // stays closed later. In the last, "x" was selected when "a" was saved, so the opening is
    // still unused: the saved ids go from {a} to {b} and "b" opens, though the size stays one. In
    // the fifth the ids are {a} before and after the way back, which is no change.
    const Case cases[] = {
        {"one saved device at the first display",
         {{"shown", show({device("a", true, offline), device("x", false)}), ""},
          {"appeared", appear, "a"},
          {"back", back, ""},
          {"appeared again", appear, ""},
          {"the list changes", show({device("b", true)}), ""}}},
        {"nothing before the panel appears",
         {{"saved", show({device("a", true)}), ""}, {"appeared", appear, "a"}}},
        {"two saved devices", {{"shown", show({device("a", true), device("b", true)}), ""}, {"appeared", appear, ""}}},
        {"one saved device replaced by another counts as a change",
         {{"two", show({device("a", true), device("b", true)}), ""},
          {"appeared", appear, ""},
          {"a left", show({device("b", true)}), "b"}}},
        {"a device saved while its page is open",
         {{"unsaved", show({device("a", false)}), ""},
          {"appeared", appear, ""},
          {"opened", [](PopupOnFakeState& test) { test.popup.select("a"); }, "a"},
          {"signed in", show({device("a", true)}), "a"},
          {"back", back, ""},
          {"nothing changed", show({device("a", true)}), ""}}},
        {"a size that stays one but a list that changes, after a back",
         {{"none", show({}), ""},
          {"appeared", appear, ""},
          {"opened", [](PopupOnFakeState& test) { test.popup.select("x"); }, "x"},
          {"one saved", show({device("a", true)}), "x"},
          {"back", back, ""},
          {"another one", show({device("b", true)}), "b"}}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        PopupOnFakeState test;
        for (const auto& step : c.steps) {
            SCOPED_TRACE(step.what);
            step.act(test);
            EXPECT_EQ(test.selected(), step.selected);
        }
    }
}

TEST_F(PopupRulesTest, TheStorageAlertByCase)
{
    using Issue = Config::StorageIssue;
    struct Case {
        Issue issue;
        const char* title;
    };
    const Case cases[] = {
        {Issue::protectedContainerUnavailable, "Tovrin Storage Is Unavailable"},
        {Issue::unreadable, "Saved Tovrins Couldn\u2019t Be Loaded"},
        {Issue::corruptQuarantined, "Saved Tovrins Couldn\u2019t Be Loaded"},
        {Issue::corruptNotQuarantined, "Saved Tovrins Couldn\u2019t Be Loaded"},
        {Issue::saveFailed, "Tovrin Settings Couldn\u2019t Be Saved"},
    };
    EXPECT_FALSE(popup.alert());
    // The alert is not dismissed between the cases, so each new issue has to replace the one
    // already shown.
    for (const auto& c : cases) {
        SCOPED_TRACE(c.issue.rawValue());
        bridge.state.configStorageIssue = c.issue;
        popup.snapshotChanged();
        ASSERT_TRUE(popup.alert());
        EXPECT_EQ(popup.alert()->title, c.title);
        EXPECT_EQ(popup.alert()->message, c.issue.errorDescription());
    }
}

// Two states are in play here: bridge.state is the snapshot that the popup reads, and state is the
// one that its calls run on. Neither follows the other by itself, so the tests set or copy values
// in both.
class PopupRulesStateTest : public tovrin::testing::AppStateTest {
protected:
    testing::FakeStateBridge bridge;
    QObject receiver;
    PopupRules popup{bridge, receiver};
};

TEST_F(PopupRulesStateTest, DismissingAnAlertKeepsAnIssueTheStateMetMeanwhile)
{
    using Issue = Config::StorageIssue;
    start();
    state->configStorageIssue.set(Issue::unreadable);
    bridge.state.configStorageIssue = Issue::unreadable;
    popup.snapshotChanged();

    popup.dismissAlert();
    // The alert goes at once, before the call made by the dismissal has run.
    EXPECT_FALSE(popup.alert());
    // Set between the dismissal and the run of its call, so the call meets another issue than the
    // dismissed one and has to leave it. Clearing without a comparison would lose saveFailed
    // before it was shown.
    state->configStorageIssue.set(Issue::saveFailed);
    bridge.runAndComplete(0, state, loop);

    EXPECT_EQ(state->configStorageIssue.get(), Issue::saveFailed);
    bridge.state.configStorageIssue = Issue::saveFailed;
    popup.snapshotChanged();
    ASSERT_TRUE(popup.alert());
    EXPECT_EQ(popup.alert()->title, "Tovrin Settings Couldn\u2019t Be Saved");

    popup.dismissAlert();
    // The second dismissal is call 1. This time the state still holds the dismissed issue, so the
    // call clears it.
    bridge.runAndComplete(1, state, loop);
    EXPECT_FALSE(state->configStorageIssue.get());
}

TEST_F(PopupRulesStateTest, LeavingATypedAddressDevicesPageDropsIt)
{
    tovrin::testing::MultiHostDevice typed{{"192.168.1.31"}};
    start();
    tovrin::testing::runToEnd(loop, state->connectByAddress("192.168.1.31"));
    ASSERT_EQ(state->devices->size(), 1u);
    // The popup opens a detail only for a device in its own snapshot, so the list of the real
    // state is copied there first.
    bridge.state.devices = state->devices.get();
    popup.selectFromAddress(typed.deviceId);

    popup.leaveDetail();
    // Leaving the page only asks for the removal; the device goes from the real state when this
    // call is run on it.
    bridge.runAndComplete(0, state, loop);
    EXPECT_TRUE(state->devices->empty());
}

}
}
