#pragma once

#include "tests/support/ChildProcess.h"

#include <optional>
#include <string>

namespace tovrin::bench {

// An X server of the benchmark's own (Xvfb, 1280×800×24, no TCP) on a display number no other
// run holds; stopped by its pid when the benchmark is done.
class VirtualDisplay {
public:
    // Nothing, with the reason in `whyNot`, when Xvfb is missing or did not start.
    static std::optional<VirtualDisplay> start(std::string& whyNot);

    const std::string& name() const { return name_; }  // ":N"

private:
    VirtualDisplay(testing::ChildProcess server, std::string name) : server_(std::move(server)), name_(std::move(name)) {}

    testing::ChildProcess server_;
    std::string name_;
};

}
