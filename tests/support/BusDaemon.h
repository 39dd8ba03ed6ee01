#pragma once

#include "tests/support/ChildProcess.h"

#include <filesystem>
#include <memory>
#include <optional>
#include <string>

namespace tovrin::testing {

// A dbus-daemon of the test's own that lets anyone own any name and activates nothing. It runs
// until destroyed, then it is stopped by its pid.
class BusDaemon {
public:
    // The program this machine lacks to run it; nothing when it has it.
    static std::optional<std::string> missingRequirement();
    // Nothing when it does not start; `whyNot` then says why.
    static std::unique_ptr<BusDaemon> start(std::string& whyNot);
    ~BusDaemon();
    BusDaemon(const BusDaemon&) = delete;
    BusDaemon& operator=(const BusDaemon&) = delete;

    const std::string& address() const { return address_; }

private:
    BusDaemon() = default;

    std::filesystem::path directory_;
    std::unique_ptr<ChildProcess> daemon_;
    std::string address_;
};

}
