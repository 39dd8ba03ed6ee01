/*
 * Carries out registration changes: the call is recorded first, so one that fails, leaving the
 * status alone, is in calls too.
 */
#include "tests/support/ScriptedMainAppService.h"

namespace tovrin::testing {

void ScriptedMainAppService::change(const std::string& call, Status after)
{
    calls.push_back(call);
    if (auto code = std::exchange(failNextChangeWithCode, std::nullopt))
        throw platform::loginitems::ServiceError(*code, "scripted failure of " + call);
    scriptedStatus = after;
}

}
