#pragma once

#include "tests/support/ChildProcess.h"

#include <filesystem>
#include <optional>
#include <string>

namespace tovrin::testing {

// An X server of the test's own (Xvfb, no TCP) on a display number no other server holds, under
// a time limit and stopped by its pid.
class VirtualDisplay {
public:
    // The program this machine lacks to run it; nothing when it has them all.
    static std::optional<std::string> missingRequirement();
    // Nothing when it does not start; `whyNot` then says why. Its log goes into `directory`.
    static std::optional<VirtualDisplay> start(const std::filesystem::path& directory, const std::string& screen,
                                               std::string& whyNot);

    // As DISPLAY names it (":123").
    const std::string& name() const { return name_; }

private:
    VirtualDisplay(ChildProcess server, std::string name) : server_(std::move(server)), name_(std::move(name)) {}

    ChildProcess server_;
    std::string name_;
};

}
