/*
 * Runs the confirmation on a hand-driven clock and reads what it writes from the far end of a
 * socket pair. A test moves the clock, changes whether the start is shown, then asks what was
 * heard. Reading consumes the byte, so the order of those questions matters.
 */
#include "app/interface/shell/TrialConfirmation.h"
#include "platform/updates/Trial.h"
#include "tests/app/interface/bridge/ManualTimers.h"

#include <gtest/gtest.h>

#include <sys/socket.h>
#include <unistd.h>

#include <optional>

namespace tovrin::interface {
namespace {

using namespace std::chrono_literals;

// The helper's end of the pipe the version on trial confirms on.
class HelperEnd {
public:
    HelperEnd() { ::socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, ends_); }
    // Only the helper's end is closed here. The other end is the confirmation's to close, and that
    // closing is the end of stream which heard() turns into 0.
    ~HelperEnd() { ::close(ends_[0]); }
    int versionEnd() const { return ends_[1]; }
    // The byte written, 0 once the version's end closed; nothing while it says nothing.
    std::optional<char> heard() const
    {
        char byte = 0;
        const auto read = ::recv(ends_[0], &byte, 1, MSG_DONTWAIT);
        return read < 0 ? std::nullopt : std::optional(read == 1 ? byte : '\0');
    }

private:
    int ends_[2] = {-1, -1};
};

TEST(TrialConfirmationTest, ConfirmsOnlyOnceTheStartShowsAfterItHasLasted)
{
    HelperEnd helper;
    testing::ManualTimers timers;
    bool shown = true;
    TrialConfirmation confirmation(helper.versionEnd(), timers, [&] { return shown; }, 20s);
    timers.advance(19s);
    EXPECT_EQ(helper.heard(), std::nullopt) << "shown, not lasted yet";
    shown = false;
    // This reaches the 20 s (19 + 1) and then passes five retries, so the elapsed time alone must
    // not confirm.
    timers.advance(1s + 5 * TrialConfirmation::retry);
    EXPECT_EQ(helper.heard(), std::nullopt) << "lasted, but no longer shown";
    shown = true;
    timers.advance(TrialConfirmation::retry);
    EXPECT_EQ(helper.heard(), platform::updates::trialConfirmed);
    EXPECT_EQ(helper.heard(), '\0') << "confirmed once, then let go";
}

TEST(TrialConfirmationTest, AStartThatNeverShowsEndsWithoutAWord)
{
    HelperEnd helper;
    testing::ManualTimers timers;
    {
        TrialConfirmation confirmation(helper.versionEnd(), timers, [] { return false; }, 20s);
        timers.advance(60s);
        EXPECT_EQ(helper.heard(), std::nullopt);
    }
    EXPECT_EQ(helper.heard(), '\0');
}

}
}
