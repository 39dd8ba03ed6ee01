/*
 * Checks which addresses of a device become access methods and when the rows ask whether those
 * addresses answer. A test changes the device in the bridge's snapshot and updates the model, the
 * model starts a check through the bridge, and the check calls the scripted probes on the test's
 * loop. The loop advances only inside runUntilIdle(), so a test can look at the rows between
 * starting a check and its answers. The counts of started and cancelled work show whether a change
 * of device led to a new check.
 */
#include "app/interface/access/BrowserAccessRules.h"

#include "core/CancellationError.h"
#include "tests/app/interface/access/AccessBridge.h"
#include "tests/support/RunLoop.h"

#include <boost/asio/redirect_error.hpp>
#include <boost/asio/steady_timer.hpp>
#include <gtest/gtest.h>

#include <map>
#include <set>
#include <string>
#include <vector>

namespace tovrin::interface {
namespace {

using tovrin::testing::runUntilIdle;

// Saved by default, because an unsaved device is not checked. The connection host is left as it
// is, and tests that need one set it themselves.
Device deviceAt(std::string host, std::vector<std::string> addresses, bool https = false)
{
    Device device;
    device.id = "device-1";
    device.name = "Tovrin";
    device.host = std::move(host);
    device.addresses = std::move(addresses);
    device.saved = true;
    device.dashboardUsesHTTPS = https;
    return device;
}

// "label url [type]" for each method, joined by " | ".
std::string described(const std::vector<AccessMethod>& methods)
{
    std::string text;
    for (const auto& method : methods) {
        if (!text.empty())
            text += " | ";
        text += method.address + " " + method.url;
        if (method.type)
            text += " " + *method.type;
    }
    return text;
}

// The host comes before the addresses, and names that differ only in case count as one, with the
// first spelling kept: Box.local, box.local and BOX.LOCAL give the single row Box.local.
TEST(BrowserAccessRulesTest, AccessMethodsKeepLocalAddressesOnceWithTheirScheme)
{
    // Each label stays within the 63 characters DNS allows, so the length of the whole name is
    // what rules it out.
    const std::string longName = std::string(63, 'a') + "." + std::string(63, 'b') + "." + std::string(63, 'c') + "." +
                                 std::string(57, 'd') + ".local";  // 254 characters
    struct Case {
        std::string host;
        std::vector<std::string> addresses;
        bool https;
        std::string expected;
    };
    for (const auto& c : std::vector<Case>{
             {"10.0.0.5", {"10.0.0.5", "100.64.1.2", "box.local"}, false,
              "10.0.0.5 http://10.0.0.5 | 100.64.1.2 http://100.64.1.2 Tailscale | box.local http://box.local"},
             {"10.0.0.5", {"10.0.0.5", "100.64.1.2", "box.local"}, true,
              "10.0.0.5 https://10.0.0.5 | 100.64.1.2 http://100.64.1.2 Tailscale | box.local https://box.local"},
             {"Box.local", {"box.local", "BOX.LOCAL"}, false, "Box.local http://box.local"},
             {"tovrin", {}, false, ""},
             {"tovrin.tail1234.ts.net", {}, false, ""},
             {"", {"", "10.0.0.5 ", "box .local", "http://10.0.0.5", "10.0.0.5:80", "10.0.0.256", longName}, false, ""},
             {"tovrin", {"192.168.1.4", "tovrin.local"}, true, "192.168.1.4 https://192.168.1.4 | tovrin.local https://tovrin.local"},
         }) {
        EXPECT_EQ(described(accessMethods(deviceAt(c.host, c.addresses, c.https))), c.expected) << c.host;
    }
}

// Probes scripted by address: an answer, or an error for an address without one. While held,
// every probe waits until released.
class ScriptedProbes {
public:
    // The gate never expires by itself, so a waiting probe goes on only when the wait is
    // cancelled.
    explicit ScriptedProbes(asio::io_context& loop) : gate_(loop, asio::steady_timer::time_point::max()) {}

    AccessAvailability::Probe probe()
    {
        // The coroutine reaches this object through the closure, so the returned probe must
        // outlive each call that is still suspended. The strings are taken by value and live in
        // the coroutine's own frame.
        return [this](std::string host, std::string deviceId) -> asio::awaitable<bool> {
            // Noted before the gate, so a test can see who was asked while every answer is still
            // held back.
            asked.push_back(host);
            EXPECT_EQ(deviceId, "device-1");
            if (held) {
                boost::system::error_code ignored;
                // Both release() and a cancelled check end the wait with the same error. It is put
                // into a variable instead of being thrown, and the cancellation state on the next
                // line tells the two apart.
                co_await gate_.async_wait(asio::redirect_error(asio::use_awaitable, ignored));
                if ((co_await asio::this_coro::cancellation_state).cancelled() != asio::cancellation_type::none)
                    throw CancellationError();
            }
            // Looked up after the wait, so the answers may still be changed while a probe is held.
            const auto answer = answers.find(host);
            if (answer == answers.end())
                throw std::runtime_error("no route to host");
            co_return answer->second;
        };
    }

    // Ends the waits that are pending now and leaves held as it is. A probe that starts later
    // waits again.
    void release() { gate_.cancel(); }

    std::map<std::string, bool> answers;
    bool held = false;
    std::vector<std::string> asked;

private:
    asio::steady_timer gate_;
};

class BrowserAccessRulesRowsTest : public ::testing::Test {
protected:
    // No model exists yet, so this only fills the snapshot, and a test can still change the device
    // before makeModel().
    BrowserAccessRulesRowsTest() { list(deviceAt("10.0.0.5", {"10.0.0.5", "100.64.1.2", "box.local"})); }

    // The snapshot is set before the model is updated from it, and the whole device is replaced,
    // so each call has to repeat every address.
    void list(const Device& device)
    {
        bridge.current.devices = {device};
        if (model)
            model->update(bridge.current);
    }

    void makeModel()
    {
        model = std::make_unique<BrowserAccessRules>(bridge, "device-1", [this] { ++changes; }, probes.probe());
    }

    // "address:availability" of each row, availability as 1, 0 or ?.
    std::string availability() const
    {
        std::string text;
        for (const auto& row : model->rows()) {
            if (!text.empty())
                text += " ";
            text += row.label + ":" + (row.isAvailable ? (*row.isAvailable ? "1" : "0") : "?");
        }
        return text;
    }

    asio::io_context loop;
    testing::AccessBridge bridge{loop};
    ScriptedProbes probes{loop};
    // Declared after the loop, the bridge and the probes, so it is destroyed before all three,
    // including the bridge it was built on.
    std::unique_ptr<BrowserAccessRules> model;
    int changes = 0;
};

TEST_F(BrowserAccessRulesRowsTest, AnUnsavedDeviceIsNeverCheckedAndOnlyItsConnectionHostIsAvailable)
{
    auto device = deviceAt("10.0.0.5", {"10.0.0.5", "100.64.1.2", "box.local"});
    device.saved = false;
    // Spelled differently from the listed box.local to show that the match ignores case.
    device.connectionHost = "BOX.local";
    list(device);
    makeModel();
    model->setShown(true);
    runUntilIdle(loop);

    // Showing the rows and running the loop started nothing, so the 1 for box.local below comes
    // from the connection host and not from a probe.
    EXPECT_EQ(bridge.started, 0);
    EXPECT_TRUE(probes.asked.empty());
    EXPECT_EQ(availability(), "10.0.0.5:? 100.64.1.2:? box.local:1");
    std::vector<bool> dividers;
    for (const auto& row : model->rows())
        dividers.push_back(row.hasDivider);
    EXPECT_EQ(dividers, (std::vector<bool>{false, true, true}));
}

TEST_F(BrowserAccessRulesRowsTest, EveryAddressIsProbedAtOnceAndTheAnswersWrittenTogether)
{
    probes.answers = {{"10.0.0.5", true}, {"box.local", false}};  // 100.64.1.2 fails
    probes.held = true;
    auto device = deviceAt("10.0.0.5", {"10.0.0.5", "100.64.1.2", "box.local"});
    // The connection host is the address whose probe will fail, so its row has to go from 1 before
    // the answers to 0 after them.
    device.connectionHost = "100.64.1.2";
    list(device);
    makeModel();
    runUntilIdle(loop);
    EXPECT_EQ(bridge.started, 0) << "nothing is checked before the rows are shown";

    model->setShown(true);
    runUntilIdle(loop);
    // All three were asked while none could answer yet. A check that went one by one would have
    // stopped at the first.
    EXPECT_EQ(std::set<std::string>(probes.asked.begin(), probes.asked.end()),
              (std::set<std::string>{"10.0.0.5", "100.64.1.2", "box.local"}));
    EXPECT_EQ(availability(), "10.0.0.5:? 100.64.1.2:1 box.local:?");
    // Setting the count back leaves out the changes made so far. Three answers must then bring one
    // notification, not three.
    changes = 0;

    probes.release();
    runUntilIdle(loop);
    EXPECT_EQ(availability(), "10.0.0.5:1 100.64.1.2:0 box.local:0") << "a stored answer wins over the connection host";
    EXPECT_EQ(changes, 1);
    EXPECT_EQ(bridge.started, 1);
}

TEST_F(BrowserAccessRulesRowsTest, ACheckRunsAgainOnlyWhenTheIdSavedFlagOrAddressesChange)
{
    probes.answers = {{"10.0.0.5", true}, {"100.64.1.2", true}, {"box.local", true}, {"10.0.0.9", false}};
    makeModel();
    model->setShown(true);
    runUntilIdle(loop);
    EXPECT_EQ(bridge.started, 1);

    // Same id, saved flag and addresses as before, with only the HTTPS preference different.
    list(deviceAt("10.0.0.5", {"10.0.0.5", "100.64.1.2", "box.local"}, true));
    runUntilIdle(loop);
    EXPECT_EQ(bridge.started, 1) << "the HTTPS preference changes only the schemes";
    EXPECT_EQ(model->rows()[0].url, "https://10.0.0.5");

    // Holding the probes keeps the second check open, so the new address stays at ? and the older
    // rows show what they kept from the first check.
    probes.held = true;
    list(deviceAt("10.0.0.5", {"10.0.0.5", "100.64.1.2", "box.local", "10.0.0.9"}, true));
    runUntilIdle(loop);
    EXPECT_EQ(bridge.started, 2);
    EXPECT_EQ(availability(), "10.0.0.5:1 100.64.1.2:1 box.local:1 10.0.0.9:?") << "earlier answers stay";

    // Losing the saved flag cancels the second check, which is still held, and starts none in its
    // place: 1 cancelled, 2 started.
    auto unsaved = deviceAt("10.0.0.5", {"10.0.0.5", "100.64.1.2", "box.local", "10.0.0.9"}, true);
    unsaved.saved = false;
    list(unsaved);
    runUntilIdle(loop);
    EXPECT_EQ(bridge.cancelled, 1);
    EXPECT_EQ(bridge.started, 2);

    // Saved again, the device counts as changed even though its addresses are those of the
    // cancelled check, so a third one starts.
    list(deviceAt("10.0.0.5", {"10.0.0.5", "100.64.1.2", "box.local", "10.0.0.9"}, true));
    runUntilIdle(loop);
    EXPECT_EQ(bridge.started, 3);

    // list() always puts one device in, so the list is emptied by hand. The count of cancelled
    // work rises before the loop runs again.
    bridge.current.devices.clear();
    model->update(bridge.current);
    EXPECT_EQ(bridge.cancelled, 2) << "a device that left the list is no longer checked";
    EXPECT_TRUE(model->rows().empty());
    // Lets the cancelled probes finish, to show that a late end brings no rows back.
    probes.release();
    runUntilIdle(loop);
    EXPECT_TRUE(model->rows().empty());
}

TEST_F(BrowserAccessRulesRowsTest, HidingTheRowsStopsTheCheckAndKeepsEarlierAnswers)
{
    probes.answers = {{"10.0.0.5", true}, {"100.64.1.2", false}, {"box.local", true}};
    makeModel();
    model->setShown(true);
    runUntilIdle(loop);
    EXPECT_EQ(availability(), "10.0.0.5:1 100.64.1.2:0 box.local:1");

    probes.held = true;
    // The flipped answer is the marker: if the check stopped below still wrote its result,
    // box.local would end at 0.
    probes.answers["box.local"] = false;
    // The first check has already ended, so this hiding cancels nothing. The single cancellation
    // counted below belongs to the second check.
    model->setShown(false);
    model->setShown(true);
    EXPECT_EQ(bridge.started, 2) << "shown again, the rows are checked again";
    model->setShown(false);
    EXPECT_EQ(bridge.cancelled, 1);
    probes.release();
    runUntilIdle(loop);
    EXPECT_EQ(availability(), "10.0.0.5:1 100.64.1.2:0 box.local:1");

    model.reset();
    EXPECT_EQ(bridge.cancelled, 1) << "nothing runs any more";
}

TEST_F(BrowserAccessRulesRowsTest, AnswersOfAReplacedCheckAreDroppedEvenWhenAlreadyOnTheirWay)
{
    probes.answers = {{"10.0.0.5", true}, {"100.64.1.2", true}, {"box.local", true}, {"10.0.0.9", false}};
    // The end of a check now waits in the bridge until deliverHeld(), like a result already queued
    // for the GUI.
    bridge.holdCompletions = true;
    makeModel();
    model->setShown(true);
    runUntilIdle(loop);  // the first check ended; its completion waits

    probes.held = true;
    // The added address replaces the first check, whose task has ended but whose completion has
    // not been delivered.
    list(deviceAt("10.0.0.5", {"10.0.0.5", "100.64.1.2", "box.local", "10.0.0.9"}));
    runUntilIdle(loop);
    EXPECT_EQ(bridge.started, 2);
    // The bridge hands over held completions even for cancelled work, so the model itself must
    // recognise that this one belongs to the old check.
    bridge.deliverHeld();
    EXPECT_EQ(availability(), "10.0.0.5:? 100.64.1.2:? box.local:? 10.0.0.9:?") << "the first check's answers came too late";

    probes.release();
    runUntilIdle(loop);
    // Completions are still being held, so the second check's answers need a delivery of their own
    // before the rows can show them.
    bridge.deliverHeld();
    EXPECT_EQ(availability(), "10.0.0.5:1 100.64.1.2:1 box.local:1 10.0.0.9:0");
}

}
}
