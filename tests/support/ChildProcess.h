#pragma once

#include <sys/types.h>

#include <chrono>
#include <map>
#include <optional>
#include <string>
#include <vector>

namespace tovrin::testing {

// A program a test starts, stopped by its pid when the test is done with it: SIGTERM, then
// SIGKILL when it has not ended within the time limit. It also gets SIGTERM when the test
// process ends, so a crashed test leaves no service behind.
class ChildProcess {
public:
    struct Options {
        std::vector<std::string> arguments;  // arguments[0] is looked up in PATH
        std::map<std::string, std::string> environment;  // added to this process's environment
        int standardInput = -1;  // a file descriptor, or /dev/null
        int standardOutput = -1;  // a file descriptor for stdout and stderr, or /dev/null
    };

    // Starts the program; running() tells whether that worked and failure() why not.
    explicit ChildProcess(const Options& options);
    ~ChildProcess();
    ChildProcess(const ChildProcess&) = delete;
    ChildProcess& operator=(const ChildProcess&) = delete;

    bool running() const { return pid_ > 0; }
    const std::string& failure() const { return failure_; }

    void stop(std::chrono::milliseconds limit = std::chrono::seconds(5));

private:
    pid_t pid_ = -1;
    std::string failure_;
};

}
