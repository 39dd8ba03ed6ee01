#pragma once

#include "tests/support/ScopedEnvironment.h"

#include <filesystem>

namespace tovrin::testing {

// A fresh HOME with its own XDG data, config and cache folders for the test's lifetime, so that files
// and defaults never touch the user's own. The previous variables come back afterwards.
class TemporaryHome {
public:
    TemporaryHome();
    ~TemporaryHome();
    TemporaryHome(const TemporaryHome&) = delete;
    TemporaryHome& operator=(const TemporaryHome&) = delete;

    const std::filesystem::path& path() const { return path_; }

private:
    std::filesystem::path path_;
    ScopedEnvironment environment_;
};

}
