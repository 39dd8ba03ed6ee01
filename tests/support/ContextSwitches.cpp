/*
 * Adds up the context switch counters that the kernel keeps for each thread, over the thread
 * folders /proc lists for the process.
 */
#include "tests/support/ContextSwitches.h"

#include <filesystem>
#include <fstream>
#include <string>

namespace tovrin::testing {

ContextSwitches contextSwitches(pid_t pid)
{
    ContextSwitches total;
    // stoll skips the blank after the colon, so "voluntary_ctxt_switches:\t12" counts as 12.
    const auto count = [](const std::string& line) { return std::stoll(line.substr(line.find(':') + 1)); };
    // Passing an error code makes a missing task folder an empty loop instead of an exception.
    std::error_code gone;
    for (const auto& task : std::filesystem::directory_iterator("/proc/" + std::to_string(pid) + "/task", gone)) {
        std::ifstream status(task.path() / "status");
        std::string line;
        while (std::getline(status, line)) {
            if (line.starts_with("voluntary_ctxt_switches:"))
                total.voluntary += count(line);
            else if (line.starts_with("nonvoluntary_ctxt_switches:"))
                total.involuntary += count(line);
        }
    }
    return total;
}

}
