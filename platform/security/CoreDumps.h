#pragma once

namespace tovrin::platform::security {

// Keeps this process from leaving a core when it crashes: a core holds whatever its memory holds,
// the passwords and tokens among it. Called first thing, before any secret is read.
void preventCoreDumps();

}
