#pragma once

#include "app/interface/bridge/StateSnapshot.h"

namespace tovrin {
class AppState;
}

namespace tovrin::interface {

// Copies what the views read of the state; runs on the state thread.
StateSnapshot snapshotOf(const AppState& state);

}
