#pragma once

#include <sys/types.h>

namespace tovrin::testing {

// The context switches of every thread of the process `pid` so far: how often it woke up.
double contextSwitches(pid_t pid);

}
