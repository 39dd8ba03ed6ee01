#pragma once

#include <sys/types.h>

#include <optional>
#include <vector>

namespace tovrin::bench {

// A process's memory as the kernel sums it (/proc/PID/smaps_rollup), in kB. Its PSS divides
// each shared page among every process that maps it, wherever that runs: with other Qt programs
// on the machine, the libraries' pages are shared with them too and the figure drops.
struct Memory {
    double rss = 0;
    double anonymous = 0;
    double pss = 0;
};
Memory memoryOf(pid_t pid);

// The process's threads now; 0 for one that is gone.
int threadsOf(pid_t pid);

// The processor time all the process's threads have used so far, user and system, in seconds;
// 0 for one that is gone.
double cpuSecondsOf(pid_t pid);

// The process itself and every process it started, at any depth, running now.
std::vector<pid_t> withDescendants(pid_t pid);

// PSS counted from page frames (/proc/PID/pagemap, /proc/kpagecount), in kB: a page the
// process maps is shared only among the mappings of it by `company`, so what processes outside
// it map as well still counts whole.
struct PageFrames {
    double pss = 0;
    // What of the process's resident pages other processes than `company` map too, the pages
    // by which the kernel's PSS depends on what else runs on the machine.
    double sharedBeyond = 0;
};
// Nothing where the page frames cannot be read: they read as zero without CAP_SYS_ADMIN, and a
// sanitizer build's shadow memory is too large to walk.
std::optional<PageFrames> pageFramesOf(pid_t pid, const std::vector<pid_t>& company);

}
