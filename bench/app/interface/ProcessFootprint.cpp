#include "bench/app/interface/ProcessFootprint.h"

#include "platform/files/FileDescriptor.h"
#include "tests/support/ServiceWaits.h"

#include <fcntl.h>
#include <unistd.h>

#include <cstdint>
#include <filesystem>
#include <fstream>
#include <map>
#include <regex>
#include <sstream>
#include <string>
#include <unordered_map>

namespace tovrin::bench {

namespace {

using platform::files::FileDescriptor;

std::string procFile(pid_t pid, const char* name)
{
    return "/proc/" + std::to_string(pid) + "/" + name;
}

double field(const std::string& text, const std::string& name)
{
    std::smatch match;
    return std::regex_search(text, match, std::regex("(^|\\n)" + name + ":\\s+([0-9]+)")) ? std::stod(match[2]) : 0;
}

int openForReading(const std::string& path)
{
    return ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
}

// The `count` 64-bit entries of `file` from entry `first` on; fewer where the file ends or refuses.
std::vector<std::uint64_t> entries(const FileDescriptor& file, std::uint64_t first, std::size_t count)
{
    std::vector<std::uint64_t> read(count);
    const auto bytes = ::pread(file.get(), read.data(), count * sizeof(std::uint64_t), off_t(first * sizeof(std::uint64_t)));
    read.resize(bytes > 0 ? std::size_t(bytes) / sizeof(std::uint64_t) : 0);
    return read;
}

// The page frames the process has resident, one for each page of its address space that maps
// one (a frame mapped twice appears twice).
std::optional<std::vector<std::uint64_t>> residentFrames(pid_t pid)
{
    constexpr std::uint64_t present = 1ull << 63;
    constexpr std::uint64_t frameBits = (1ull << 55) - 1;
    constexpr std::size_t chunk = 4096;
    constexpr std::uint64_t shadowSize = 64ull << 30;
    const std::uint64_t pageSize = std::uint64_t(::sysconf(_SC_PAGESIZE));
    const FileDescriptor pagemap(openForReading(procFile(pid, "pagemap")));
    std::ifstream maps(procFile(pid, "maps"));
    if (pagemap.get() < 0 || !maps)
        return std::nullopt;
    std::vector<std::uint64_t> frames;
    bool framesHidden = false;
    for (std::string line; std::getline(maps, line);) {
        std::uint64_t start = 0, end = 0;
        char dash = 0;
        std::istringstream(line) >> std::hex >> start >> dash >> end;
        // A sanitizer's shadow memory spans terabytes that would take hours to walk.
        if (end - start > shadowSize)
            return std::nullopt;
        for (std::uint64_t page = start / pageSize; page < end / pageSize; page += chunk) {
            const auto read =
                entries(pagemap, page, std::size_t(std::min<std::uint64_t>(chunk, end / pageSize - page)));
            for (const auto entry : read) {
                if (!(entry & present))
                    continue;
                framesHidden = framesHidden || (entry & frameBits) == 0;
                frames.push_back(entry & frameBits);
            }
            if (read.empty())
                break;
        }
    }
    if (framesHidden)
        return std::nullopt;
    return frames;
}

}

Memory memoryOf(pid_t pid)
{
    const auto rollup = testing::fileContents(procFile(pid, "smaps_rollup"));
    return {field(rollup, "Rss"), field(rollup, "Anonymous"), field(rollup, "Pss")};
}

int threadsOf(pid_t pid)
{
    return int(field(testing::fileContents(procFile(pid, "status")), "Threads"));
}

double cpuSecondsOf(pid_t pid)
{
    // The command's name, in parentheses, may hold spaces: the fields are counted after it.
    const auto stat = testing::fileContents(procFile(pid, "stat"));
    const auto named = stat.rfind(')');
    if (named == std::string::npos)
        return 0;
    std::istringstream fields(stat.substr(named + 1));
    std::string skipped;
    // state, ppid, pgrp, session, tty_nr, tpgid, flags, minflt, cminflt, majflt, cmajflt
    for (int index = 0; index < 11; ++index)
        fields >> skipped;
    double user = 0;
    double system = 0;
    fields >> user >> system;
    return (user + system) / double(::sysconf(_SC_CLK_TCK));
}

std::vector<pid_t> withDescendants(pid_t pid)
{
    std::multimap<pid_t, pid_t> children;
    std::error_code ignored;
    for (const auto& entry : std::filesystem::directory_iterator("/proc", ignored)) {
        const auto name = entry.path().filename().string();
        if (name.find_first_not_of("0123456789") != std::string::npos)
            continue;
        // "pid (name) state ppid …": the name may hold spaces and parentheses, the last ')' ends it.
        const auto stat = testing::fileContents(entry.path() / "stat");
        const auto named = stat.rfind(')');
        if (named == std::string::npos)
            continue;
        char state = 0;
        pid_t parent = 0;
        if (std::istringstream(stat.substr(named + 1)) >> state >> parent)
            children.emplace(parent, pid_t(std::stoi(name)));
    }
    std::vector<pid_t> family{pid};
    for (std::size_t next = 0; next < family.size(); ++next)
        for (auto [child, last] = children.equal_range(family[next]); child != last; ++child)
            family.push_back(child->second);
    return family;
}

std::optional<PageFrames> pageFramesOf(pid_t pid, const std::vector<pid_t>& company)
{
    // The kernel's PSS leaves out the shared zero page and frames without a page of memory
    // behind them (device memory); so does this.
    constexpr std::uint64_t notMemory = 1ull << 20 | 1ull << 24;  // KPF_NOPAGE, KPF_ZERO_PAGE
    const auto own = residentFrames(pid);
    const FileDescriptor mappings(openForReading("/proc/kpagecount"));
    const FileDescriptor flags(openForReading("/proc/kpageflags"));
    if (!own || mappings.get() < 0 || flags.get() < 0)
        return std::nullopt;
    std::unordered_map<std::uint64_t, std::uint32_t> mappedInCompany;
    for (const auto member : company)
        if (member != pid)
            if (const auto frames = residentFrames(member))
                for (const auto frame : *frames)
                    ++mappedInCompany[frame];
    for (const auto frame : *own)
        ++mappedInCompany[frame];
    const double pageKB = double(::sysconf(_SC_PAGESIZE)) / 1024;
    PageFrames counted;
    for (const auto frame : *own) {
        const auto kind = entries(flags, frame, 1);
        if (kind.empty() || (kind.front() & notMemory))
            continue;
        const auto inCompany = mappedInCompany[frame];
        counted.pss += pageKB / inCompany;
        const auto everywhere = entries(mappings, frame, 1);
        if (!everywhere.empty() && everywhere.front() > inCompany)
            counted.sharedBeyond += pageKB;
    }
    return counted;
}

}
