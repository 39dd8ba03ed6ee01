#pragma once

#include "tests/support/BusDaemon.h"
#include "tests/support/ChildProcess.h"
#include "tests/support/ScopedEnvironment.h"
#include "tests/support/VirtualDisplay.h"

#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace tovrin::testing {

// A real notification server for interop tests: dunst on a virtual display (Xvfb, no TCP) and a
// private session bus, each under a time limit and stopped by its pid. While it lives, that bus is
// this process's session bus (DBUS_SESSION_BUS_ADDRESS).
class DunstSandbox {
public:
    enum class Markup { full, no };

    // Nothing when this machine cannot run it; `whyNot` then says why.
    static std::unique_ptr<DunstSandbox> start(Markup markup, std::string& whyNot);
    ~DunstSandbox();
    DunstSandbox(const DunstSandbox&) = delete;
    DunstSandbox& operator=(const DunstSandbox&) = delete;

    // What `dunstctl arguments…` prints; nothing when it fails.
    std::optional<std::string> dunstctl(const std::vector<std::string>& arguments) const;

private:
    DunstSandbox() = default;
    bool startDisplay(std::string& whyNot);
    bool startDunst(Markup markup, std::string& whyNot);

    std::filesystem::path directory_;
    std::unique_ptr<BusDaemon> bus_;
    std::unique_ptr<ScopedEnvironment> address_;
    std::optional<VirtualDisplay> display_;
    std::optional<ChildProcess> dunst_;
};

}
