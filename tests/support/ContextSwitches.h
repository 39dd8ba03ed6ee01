#pragma once

#include <sys/types.h>

namespace tovrin::testing {

// How often a process's threads gave up the processor: voluntarily, when they went to wait (a
// wakeup ends each wait), or not, when the scheduler took it (which a loaded machine does more).
struct ContextSwitches {
    long long voluntary = 0;
    long long involuntary = 0;

    long long total() const { return voluntary + involuntary; }
};

// Every thread's context switches so far (/proc/<pid>/task/*/status); none for a process that is gone.
ContextSwitches contextSwitches(pid_t pid);

}
