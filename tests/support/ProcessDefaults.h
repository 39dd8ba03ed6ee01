#pragma once

namespace tovrin::testing {

// Fails every test that leaves one of the process's defaults changed: the main bundle, the
// login-item service, the clock, the environment, the working directory, the umask, the resource
// limits and the signal dispositions are compared before and after each test. The tests of a
// binary may share one process (run directly, filtered or shuffled), and whatever one of them
// leaves behind would answer for every test after it, far from its cause. Call it once, before
// the tests run.
void failTestsThatChangeProcessDefaults();

}
