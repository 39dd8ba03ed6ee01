#pragma once

#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace tovrin::testing {

// Environment variables of this process set for the object's lifetime; the previous values (or
// their absence) come back as it goes, in the reverse order.
class ScopedEnvironment {
public:
    ScopedEnvironment() = default;
    ~ScopedEnvironment();
    ScopedEnvironment(const ScopedEnvironment&) = delete;
    ScopedEnvironment& operator=(const ScopedEnvironment&) = delete;

    void set(const std::string& name, const std::string& value);

private:
    std::vector<std::pair<std::string, std::optional<std::string>>> previous_;
};

}
