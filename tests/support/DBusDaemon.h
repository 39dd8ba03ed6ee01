#pragma once

#include "tests/support/ChildProcess.h"

#include <filesystem>
#include <memory>
#include <string>

namespace tovrin::testing {

// A dbus-daemon of the test's own, listening in a folder of its own and activating no services:
// only what a test starts runs on it. Stopped by its pid.
class DBusDaemon {
public:
    DBusDaemon();
    ~DBusDaemon();
    DBusDaemon(const DBusDaemon&) = delete;
    DBusDaemon& operator=(const DBusDaemon&) = delete;

    // Whether the daemon runs; failure() tells why not.
    bool running() const { return daemon_ != nullptr; }
    const std::string& failure() const { return failure_; }
    // The address clients connect to, once it runs.
    const std::string& address() const { return address_; }
    // The daemon's folder, which lasts as long as this object.
    const std::filesystem::path& directory() const { return directory_; }

    void stop();

private:
    std::string start();

    std::filesystem::path directory_;
    std::unique_ptr<ChildProcess> daemon_;
    std::string address_;
    std::string failure_;
};

}
