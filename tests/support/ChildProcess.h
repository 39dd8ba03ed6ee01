#pragma once

#include <sys/types.h>

#include <chrono>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

namespace tovrin::testing {

// A program the test runs, with its output appended to a log file. It is stopped by its own pid
// (never by name) at the latest when this object goes.
class ChildProcess {
public:
    // Starts `arguments` (the program is looked up in PATH); nothing when it cannot be started.
    static std::optional<ChildProcess> start(const std::vector<std::string>& arguments,
                                             const std::filesystem::path& logFile);
    // Runs `arguments` to their end; answers the exit status, or nothing when they could not be
    // started or did not end within `limit` (they are then stopped).
    static std::optional<int> run(const std::vector<std::string>& arguments, const std::filesystem::path& logFile,
                                  std::chrono::milliseconds limit);

    ChildProcess(ChildProcess&& other) noexcept;
    ChildProcess& operator=(ChildProcess&& other) noexcept;
    ~ChildProcess();

    pid_t pid() const { return pid_; }
    bool running() const { return pid_ > 0; }

    // Waits up to `limit` for the program to end by itself; answers its exit status.
    std::optional<int> wait(std::chrono::milliseconds limit);
    // Asks the program to end (SIGTERM) and kills it when it has not ended within `limit`.
    void stop(std::chrono::milliseconds limit = std::chrono::seconds(5));

private:
    explicit ChildProcess(pid_t pid) : pid_(pid) {}

    pid_t pid_ = -1;
};

// Whether `program` is found in PATH.
bool programExists(const std::string& program);

}
