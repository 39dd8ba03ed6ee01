#include "tests/support/ContextSwitches.h"

#include <filesystem>
#include <fstream>
#include <string>

namespace tovrin::testing {

long long contextSwitches(pid_t pid)
{
    long long total = 0;
    std::error_code gone;
    for (const auto& task : std::filesystem::directory_iterator("/proc/" + std::to_string(pid) + "/task", gone)) {
        std::ifstream status(task.path() / "status");
        std::string line;
        while (std::getline(status, line)) {
            if (line.starts_with("voluntary_ctxt_switches:") || line.starts_with("nonvoluntary_ctxt_switches:"))
                total += std::stoll(line.substr(line.find(':') + 1));
        }
    }
    return total;
}

}
