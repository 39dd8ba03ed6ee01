/*
 * Drives the rules behind an address field through a fake bridge, whose work waits until the test
 * runs it. Pressing Connect puts one call on the bridge. The test then either runs that call
 * against a real state and completes it, or hands an outcome straight to answered() under an
 * attempt number. What follows is read from the screen's error, focus target and host, and from
 * what its callbacks recorded.
 */
#include "app/interface/address/AddressConnectionRules.h"
#include "core/CancellationError.h"
#include "kit/api/requests/Error.h"
#include "tests/app/interface/bridge/FakeStateBridge.h"
#include "tests/app/state/AppStateTest.h"

#include <QObject>
#include <gtest/gtest.h>

#include <memory>
#include <string>

namespace tovrin::interface {
namespace {

// Compared as a whole with error(), so this text and the one in the state's refusal have to change
// together.
constexpr const char* invalidAddress =
    "Enter a local or Tailscale IP address, .local hostname, or Tailscale MagicDNS name.";

// The screen on a real state, whose answers the test runs on its loop.
class AddressConnectionRulesTest : public tovrin::testing::AppStateTest {
protected:
    AddressConnectionRulesTest() { start(); }

    // Types `text` and presses Connect.
    void send(const QString& text)
    {
        screen->setAddress(text);
        screen->connect();
    }
    // Needs a call to have been made: with none, the index wraps round to the largest value and
    // the bridge's bounds check throws.
    void answerLast() { bridge.runAndComplete(bridge.callCount() - 1, state, loop); }

    // The bridge, the receiver and the records that the callbacks write to are declared ahead of
    // `screen`, so they exist before it and outlive it.
    testing::FakeStateBridge bridge;
    QObject receiver;
    std::vector<std::string> selected;
    int backs = 0;
    // Held by pointer so that a test can destroy the screen while an attempt is under way.
    std::unique_ptr<AddressConnectionRules> screen = std::make_unique<AddressConnectionRules>(
        bridge, receiver,
        AddressConnectionRules::Actions{.select = [this](const std::string& id) { selected.push_back(id); },
                                            .back = [this] { ++backs; },
                                            .changed = nullptr});
};

TEST_F(AddressConnectionRulesTest, ConnectNeedsTextBeyondWhiteSpace)
{
    struct Case {
        const char* text;
        bool enabled;
    };
    const Case cases[] = {{"", false}, {"   ", false}, {"\n\t \r\n", false}, {" a ", true}, {"tovrin.local\n", true}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text);
        screen->setAddress(QString::fromUtf8(c.text));
        EXPECT_EQ(screen->canConnect(), c.enabled);
        // Pressed even where Connect is disabled, so that connect() itself is shown to refuse
        // blank text, whatever the button does.
        screen->connect();
        EXPECT_EQ(bridge.callCount(), c.enabled ? 1u : 0u);
        if (c.enabled)
            break;
    }
}

TEST_F(AddressConnectionRulesTest, ARefusedAddressShowsTheLibrarysMessageAndGivesTheFieldBack)
{
    send(" not an address \n");
    // The call still waits on the bridge, so the attempt stays open until answerLast().
    EXPECT_TRUE(screen->isConnecting());
    EXPECT_EQ(screen->focusTarget(), "connect") << "the busy button";
    EXPECT_FALSE(screen->canConnect());
    // A second press while the first runs sends nothing.
    screen->connect();
    EXPECT_EQ(bridge.callCount(), 1u);

    answerLast();
    EXPECT_EQ(screen->error(), invalidAddress);
    EXPECT_FALSE(screen->isConnecting());
    EXPECT_EQ(screen->focusTarget(), "address");
    // The text comes back as typed, with its spaces and line break, although the attempt was
    // refused.
    EXPECT_EQ(screen->address(), " not an address \n");

    // Code that sets the text keeps the message; the user's next keystroke clears it.
    screen->setAddress("restored");
    EXPECT_EQ(screen->error(), invalidAddress);
    screen->edited();
    EXPECT_FALSE(screen->error());
}

// What fails under the field is shown in the words meant for the user, never as an empty line.
TEST_F(AddressConnectionRulesTest, AFailureShowsItsLocalizedDescription)
{
    struct Silent : std::exception {
        const char* what() const noexcept override { return ""; }
    };
    struct Case {
        const char* name;
        std::exception_ptr failure;
        std::string shown;
    };
    // The first case must show the message without the text for the log. An empty what() and a
    // thrown int, which has no what() at all, both fall back to the same general sentence.
    const Case cases[] = {
        {"device error with a note for the log",
         std::make_exception_ptr(Tovrind::Error(0, "The Tovrin did not answer.", Tovrind::Error::Kind::connectivity,
                                                "curl 28 after 10 s")),
         "The Tovrin did not answer."},
        {"error without a description", std::make_exception_ptr(Silent()), "The operation couldn\u2019t be completed."},
        {"not an exception", std::make_exception_ptr(42), "The operation couldn\u2019t be completed."},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        send("tovrin.local");
        // The call on the bridge is never run here; the failure is handed over under the number of
        // the current attempt.
        screen->answered(screen->attempt(), c.failure);
        EXPECT_EQ(screen->error(), c.shown);
    }
}

TEST_F(AddressConnectionRulesTest, AHugePastedTextIsSentOnceAndAnswered)
{
    // 10,006 characters with two line breaks inside; the single call shows that the text is not
    // split at them.
    send(QString(10'000, 'a') + "\n\nmore");
    answerLast();
    EXPECT_EQ(bridge.callCount(), 1u);
    EXPECT_EQ(screen->error(), invalidAddress);
}

TEST_F(AddressConnectionRulesTest, AnswersOfTheAttemptUnderWay)
{
    send("tovrin.local");
    screen->answered(screen->attempt(), std::make_exception_ptr(CancellationError()));
    // A cancellation is no outcome: the attempt stays open without a message, so its number still
    // holds for the real answer below.
    EXPECT_TRUE(screen->isConnecting());
    EXPECT_FALSE(screen->error());

    screen->answered(screen->attempt(), AppState::AddressOutcome(AppState::AddressUpdateRequired{"old.local"}));
    EXPECT_EQ(screen->updateRequiredHost(), "old.local");
    EXPECT_FALSE(screen->isConnecting());
    EXPECT_EQ(screen->focusTarget(), "openTovrin") << "the button that stands where Connect stood";
    // Setting the text from code leaves the host in place, just as it leaves an error; only
    // edited() clears it.
    screen->setAddress("tovrin.local ");
    EXPECT_EQ(screen->updateRequiredHost(), "old.local");
    screen->edited();
    EXPECT_FALSE(screen->updateRequiredHost());
    EXPECT_EQ(screen->focusTarget(), "address");

    send("tovrin.local");
    screen->answered(screen->attempt(), AppState::AddressOutcome(AppState::AddressDevice{"abc"}));
    EXPECT_EQ(selected, std::vector<std::string>{"abc"});
}

TEST_F(AddressConnectionRulesTest, AnAnswerOnItsWayWhenBackIsPressedChangesNothing)
{
    send("not an address");
    // Runs the work but holds its outcome back, so that the answer already exists when back()
    // cancels the call.
    const auto failure = bridge.runWork(0, state, loop);
    screen->back();
    EXPECT_TRUE(bridge.call(0).cancelled);
    EXPECT_EQ(backs, 1);

    // completeLate() passes over the cancel mark, so it is up to the screen to drop this answer.
    bridge.completeLate(0, failure);
    EXPECT_FALSE(screen->error());
    // One less than the current number stands for an older attempt, whose device must not be
    // selected.
    screen->answered(screen->attempt() - 1, AppState::AddressOutcome(AppState::AddressDevice{"abc"}));
    EXPECT_TRUE(selected.empty());
}

TEST_F(AddressConnectionRulesTest, LeavingTheScreenCancelsTheAttempt)
{
    send("tovrin.local");
    screen.reset();
    // The bridge keeps its own record of the call, so the mark can still be read once the screen
    // is gone.
    EXPECT_TRUE(bridge.call(0).cancelled);
}

}
}
