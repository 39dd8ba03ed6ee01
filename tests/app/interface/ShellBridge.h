#pragma once

#include "app/interface/StateBridge.h"

namespace tovrin::interface::testing {

// A bridge with a snapshot the test sets; it counts the work it is asked for and runs none.
class ShellBridge final : public StateBridge {
public:
    const StateSnapshot& snapshot() const override { return state; }
    WorkHandle run(QObject*, Work, Completion) override
    {
        ++runs;
        return {};
    }

    StateSnapshot state;
    int runs = 0;
};

}
