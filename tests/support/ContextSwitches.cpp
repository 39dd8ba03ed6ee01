#include "tests/support/ContextSwitches.h"

#include "tests/support/ServiceWaits.h"

#include <filesystem>
#include <regex>
#include <string>

namespace tovrin::testing {

double contextSwitches(pid_t pid)
{
    double switches = 0;
    std::error_code ignored;
    for (const auto& task : std::filesystem::directory_iterator("/proc/" + std::to_string(pid) + "/task", ignored)) {
        const auto status = fileContents(task.path() / "status");
        std::smatch match;
        for (const auto* field : {"voluntary_ctxt_switches", "nonvoluntary_ctxt_switches"}) {
            if (std::regex_search(status, match, std::regex(std::string("\\n") + field + ":\\s+([0-9]+)")))
                switches += std::stod(match[1]);
        }
    }
    return switches;
}

}
