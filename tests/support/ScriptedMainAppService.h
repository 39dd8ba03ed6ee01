#pragma once

#include "platform/loginitems/MainAppService.h"

#include <optional>
#include <string>
#include <vector>

namespace tovrin::testing {

// A login item played by the test: it answers the scripted status, records every call and fails
// the next change with a scripted code. A change that succeeds updates the status.
class ScriptedMainAppService final : public platform::loginitems::MainAppService {
public:
    Status scriptedStatus = Status::notRegistered;
    std::optional<std::int64_t> failNextChangeWithCode;
    std::vector<std::string> calls;  // "register", "unregister", "openSettings"

    Status status() const override { return scriptedStatus; }
    void registerService() override { change("register", Status::enabled); }
    void unregisterService() override { change("unregister", Status::notRegistered); }
    void openSystemSettingsLoginItems() override { calls.push_back("openSettings"); }

private:
    void change(const std::string& call, Status after);
};

}
