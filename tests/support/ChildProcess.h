#pragma once

#include "tests/support/HangGuard.h"

#include <sys/types.h>

#include <chrono>
#include <filesystem>
#include <map>
#include <optional>
#include <string>
#include <vector>

namespace tovrin::testing {

// A program a test starts, stopped by its pid (never by name) when the test is done with it,
// together with what it started: it leads a process group of its own, which gets SIGTERM, then
// SIGKILL for whatever has not ended within the time limit. The program also gets SIGTERM when
// the test process ends, so a crashed test leaves no service behind.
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
    // Starts `arguments` with their output appended to `logFile` and `environment` added to
    // this process's; nothing when they cannot start (the log then says why).
    static std::optional<ChildProcess> start(const std::vector<std::string>& arguments,
                                             const std::filesystem::path& logFile,
                                             const std::map<std::string, std::string>& environment = {});
    // Runs `arguments` to their end; their exit status, or nothing when they could not be
    // started or did not end within `limit` (they are then stopped, and the log says so).
    static std::optional<int> run(const std::vector<std::string>& arguments, const std::filesystem::path& logFile,
                                  std::chrono::milliseconds limit = hangGuard,
                                  const std::map<std::string, std::string>& environment = {});

    ChildProcess(ChildProcess&& other) noexcept;
    ChildProcess& operator=(ChildProcess&& other) noexcept;
    ~ChildProcess();

    pid_t pid() const { return pid_; }
    bool running() const { return pid_ > 0 && !exitStatus_; }
    const std::string& failure() const { return failure_; }

    // Waits up to `limit` for the program to end by itself; answers its exit status. What it
    // started and left running still ends with stop().
    std::optional<int> wait(std::chrono::milliseconds limit);
    void stop(std::chrono::milliseconds limit = std::chrono::seconds(5));

    // Whether `pid` is a program that a ChildProcess of this process owns now.
    static bool owns(pid_t pid);

private:
    pid_t pid_ = -1;
    // Once the program has ended: it stays unreaped until stop(), so that its pid, which names its
    // group, cannot be given to another process meanwhile.
    std::optional<int> exitStatus_;
    std::string failure_;
};

// Whether `program` is found in PATH.
bool programExists(const std::string& program);

// "<program> is not installed …" for the first of `programs` that cannot be found; nothing when
// every one is there. A test fails for this, never skips: scripts/install-deps installs every
// program a test or a benchmark runs, so a missing one would otherwise hide a test that never ran.
std::optional<std::string> missingProgram(const std::vector<std::string>& programs);

}
