#pragma once

#include <sys/types.h>

namespace tovrin::testing {

// Every thread's context switches so far, voluntary or not (/proc/<pid>/task/*/status): how often
// the process woke up. Zero for a process that is gone.
long long contextSwitches(pid_t pid);

}
