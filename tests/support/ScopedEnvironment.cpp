#include "tests/support/ScopedEnvironment.h"

#include <cstdlib>
#include <ranges>

namespace tovrin::testing {

void ScopedEnvironment::set(const std::string& name, const std::string& value)
{
    const char* old = std::getenv(name.c_str());
    previous_.emplace_back(name, old ? std::optional<std::string>(old) : std::nullopt);
    ::setenv(name.c_str(), value.c_str(), 1);
}

ScopedEnvironment::~ScopedEnvironment()
{
    for (const auto& [name, value] : std::views::reverse(previous_)) {
        if (value)
            ::setenv(name.c_str(), value->c_str(), 1);
        else
            ::unsetenv(name.c_str());
    }
}

}
