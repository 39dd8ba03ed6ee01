#pragma once

#include <optional>
#include <string>

namespace tovrin::testing {

// Sets an environment variable (or unsets it, for nothing) for its lifetime; the previous value
// comes back afterwards.
class ScopedEnvironment {
public:
    ScopedEnvironment(std::string name, const std::optional<std::string>& value);
    ~ScopedEnvironment();
    ScopedEnvironment(const ScopedEnvironment&) = delete;
    ScopedEnvironment& operator=(const ScopedEnvironment&) = delete;

private:
    std::string name_;
    std::optional<std::string> previous_;
};

}
