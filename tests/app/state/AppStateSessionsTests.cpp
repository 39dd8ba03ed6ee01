#include "tests/app/state/AppStateTest.h"

namespace tovrin {
namespace {

using testing::AppStateTest;

class AppStateSessionsTest : public AppStateTest {};

TEST_F(AppStateSessionsTest, AFlowKeepsItsSessionOnlyWhileTheSameLoginIsCurrent)
{
    save({savedDevice("a")});
    start();
    const auto started = sessionOf("a");
    EXPECT_FALSE(state->hasActiveSession(started, "a"));

    auto renewed = started;
    renewed.accessToken = "renewed";
    renewed.accessExpiresAt += 60'000;
    state->sessions.mutate([&](auto& sessions) { sessions.insert_or_assign("a", renewed); });
    EXPECT_TRUE(state->hasActiveSession(started, "a"));

    for (auto changed : {&Tovrind::Session::deviceId, &Tovrind::Session::accountId, &Tovrind::Session::deviceToken}) {
        auto other = started;
        other.*changed += "0";
        EXPECT_FALSE(state->hasActiveSession(other, "a"));
    }

    state->disconnecting.mutate([](auto& ids) { ids.insert("a"); });
    EXPECT_FALSE(state->hasActiveSession(started, "a"));
}

}
}
