#pragma once

#include <sys/types.h>

namespace tovrin::testing {

// Ends, after each test and each suite, every process the test started and left running, pass or
// fail: the test process is made a subreaper, so that what a started program moved into a session
// of its own (an installer's helper, the version it starts) comes back to it when its parent ends,
// and every child of it that no ChildProcess owns is killed with its group. Call it once, before
// the tests run.
void endProcessesLeftByTests();

// Whether the process has ended. One that a started program left behind comes to the test process
// when its parent ends, and waits as a zombie of it until reaped: this reaps it.
bool processEnded(pid_t pid);

}
