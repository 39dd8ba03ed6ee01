#pragma once

namespace tovrin::platform::security {

// Keeps this process from leaving a core when it crashes: a core holds whatever its memory holds,
// the passwords and tokens among it. Called first thing, before any secret is read.
void preventCoreDumps();

// Gives a program started from here the core limit this process had before preventCoreDumps()
// lowered it: the limit, unlike the dumpable flag, would go with the exec. Only what is safe
// between a fork and an exec runs, so it is called there, in the child.
void restoreCoreLimitInChild();

}
